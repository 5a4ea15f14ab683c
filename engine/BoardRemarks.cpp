/*
 * Formats and parses the board's clock texts and picks each row's remark. Times are read by
 * hand-written digit readers that saturate instead of overflowing, and written as "hh:mm" by
 * ClockDigits. BoardRemark chooses a remark from the record's state code and from the scheduled
 * and current seconds, asking IBoardThresholds only for the thresholds a case needs. An arrival
 * far from schedule shows its expected time, made by FormatClockSecs and rounded by
 * RoundClockTo5Min.
 */
#include "engine/BoardRemarks.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Seconds in a day, used to wrap negative or past-midnight second counts back into one day.
constexpr int64_t kDaySecs = 86400;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads up to the first non-digit; the value saturates instead of overflowing.
uint32_t ReadUnsigned(const char*& p, int& digits)
{
    uint64_t v = 0;
    digits = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Capped at each step, so "99999999999" gives 4294967295 with digits 11; callers reject
        // such input by its digit count.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
        ++p;
        ++digits;
    }
    return static_cast<uint32_t>(v);
}

// A time of day as the class library's time conversion reads it: blanks around it,
// hours 0-23, ':', minutes 0-59, optionally ':' and seconds 0-59.
bool ReadTimeOfDay(const std::string& text, int& hours, int& minutes)
{
    const char* p = text.c_str();
    while (IsBlank(*p)) ++p;
    int digits = 0;
    const uint32_t h = ReadUnsigned(p, digits);
    // One or two hour digits: "7:05" passes, while "007:05" fails on its digit count although its
    // value is 7.
    if (digits < 1 || digits > 2 || h > 23 || *p != ':') return false;
    ++p;
    const uint32_t m = ReadUnsigned(p, digits);
    if (digits < 1 || digits > 2 || m > 59) return false;
    if (*p == ':') {
        ++p;
        const uint32_t s = ReadUnsigned(p, digits);
        // Seconds are checked but then dropped; only hours and minutes are returned.
        if (digits < 1 || digits > 2 || s > 59) return false;
    }
    while (IsBlank(*p)) ++p;
    // Anything left after the trailing blanks fails, for example "12:30x".
    if (*p != '\0') return false;
    hours = static_cast<int>(h);
    minutes = static_cast<int>(m);
    return true;
}

// "hh:mm" as "%02u:%02u" makes it, without the formatting machinery: every board row
// formats its times.
std::string ClockDigits(uint32_t hours, uint32_t minutes)
{
    char buf[32];
    char* p = buf;
    for (const uint32_t v : {hours, minutes}) {
        if (p != buf) *p++ = ':';
        if (v < 10) *p++ = '0';
        // No padding past two digits: an hour of 25 is written as "25", and 100 as "100".
        p = std::to_chars(p, buf + sizeof buf, v).ptr;
    }
    return std::string(buf, p);
}

std::string ClockText(int hours, int minutes)
{
    // Callers give a time of day: both parts are small and not negative.
    return ClockDigits(static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes));
}

[[noreturn]] void NotATime(const std::string& text) { throw EConvertError("'" + text + "' is not a valid time"); }

}  // namespace

int32_t ThresholdMinutes(const std::string& text, int32_t fallback) { return StrToIntDef(text, fallback); }

bool IsNationalFlight(const std::string& from, const std::string& to)
{
    auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    // Any departure code starting with K counts as national, whatever the destination.
    if (!from.empty() && upper(from[0]) == 'K') return true;
    // ET and ED, in any case, are one country; other prefixes compare as written.
    auto merged = [&upper](const std::string& code) -> std::string_view {
        // "EDDF" and "ETAR" both become "E0" and match, while "EGLL" against "EDDF" compares "EG"
        // with "E0"; codes shorter than two characters compare whole.
        if (code.size() >= 2 && upper(code[0]) == 'E' && (upper(code[1]) == 'T' || upper(code[1]) == 'D')) return "E0";
        return std::string_view(code).substr(0, 2);
    };
    return merged(from) == merged(to);
}

bool FormatClockSecs(int32_t secs, std::string& text)
{
    if (secs < 0) {
        // A departure before the UTC midnight: show the time it has on that day.
        const int64_t s = ((static_cast<int64_t>(secs) % kDaySecs) + kDaySecs) % kDaySecs;
        text = ClockDigits(static_cast<uint32_t>(s / 3600), static_cast<uint32_t>(s % 3600 / 60));
        return false;
    }
    const int32_t hours = secs / 3600;
    const int32_t minutes = (secs - hours * 3600) / 60;
    text = ClockDigits(static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes));
    // The text is written in any case; 90000 seconds gives "25:00" and false.
    return hours <= 24;
}

bool ParseClockText(const char* text, int32_t& secs)
{
    if (!text) {
        secs = 0;
        return false;
    }
    const char* p = text;
    int hDigits = 0, mDigits = 0, sDigits = 0;
    const uint32_t h = ReadUnsigned(p, hDigits);
    uint32_t m = 0, s = 0;
    // Stricter than ReadTimeOfDay: there are no blanks, and minutes and seconds need exactly two
    // digits, though a bare hour such as "7" passes. secs is set even when the text fails.
    bool ok = hDigits >= 1 && hDigits <= 2 && h < 24;
    if (ok && *p == ':') {
        ++p;
        m = ReadUnsigned(p, mDigits);
        ok = mDigits == 2 && m < 60;
        if (ok && *p == ':') {
            ++p;
            s = ReadUnsigned(p, sDigits);
            ok = sDigits == 2 && s < 60;
        }
    }
    const int64_t total = static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60 + s;
    secs = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    return ok;
}

std::string RoundClockTo5Min(const std::string& text)
{
    std::string t = text;
    // "24:10" is read as "00:10".
    if (t.compare(0, 2, "24") == 0) t.replace(0, 2, "00");
    int h = 0, m = 0;
    if (!ReadTimeOfDay(t, h, m)) NotATime(text);
    const int tens = m / 10, units = m % 10;
    // Units 0-2 round down, 3-7 go to 5 and 8-9 round up; 23:58 gives 60 minutes, which wraps to
    // 00:00.
    m = units <= 2 ? tens * 10 : units <= 7 ? tens * 10 + 5 : tens * 10 + 10;
    if (m == 60) {
        m = 0;
        if (++h > 23) h = 0;
    }
    return ClockText(h, m);
}

std::string ShiftClockText(const std::string& text, int32_t hours)
{
    int h = 0, m = 0;
    if (!ReadTimeOfDay(text, h, m)) NotATime(text);
    // The double modulo keeps a negative shift within 0-23: 01:30 shifted by -3 gives ((1 - 3) %
    // 24 + 24) % 24 = 22.
    const int64_t shifted = ((h + static_cast<int64_t>(hours)) % 24 + 24) % 24;
    return ClockText(static_cast<int>(shifted), m);
}

std::string BoardRemark(const TAIAircraft* rec, int32_t now, int32_t sched, bool departure,
                        const IBoardThresholds& thresholds)
{
    // A null record gives an empty remark.
    if (!rec) return std::string();
    // Each threshold read only where a row's remark turns on it: most rows need one or none.
    const auto tolerance = [&] {
        return int64_t{ThresholdMinutes(thresholds.LandToleranceText(), kDefaultLandTolerance)} * 60;
    };
    const auto boardNational = [&] {
        return int64_t{ThresholdMinutes(thresholds.BoardNationalText(), kDefaultBoardNational)} * 60;
    };
    const auto boardInter = [&] {
        return int64_t{ThresholdMinutes(thresholds.BoardInterText(), kDefaultBoardInter)} * 60;
    };
    const int32_t s = rec->StateCode;
    std::string remark;

    if (departure) {
        if (s >= 1 && s <= 0x83) {
            remark = "On time";
            const int64_t diff = int64_t{sched} - now;
            if (diff >= 0) {
                const bool national = IsNationalFlight(rec->DepAirport, rec->ArrAirport);
                // With 600 seconds left and a boarding threshold of "20", 600 <= 1200 gives
                // "Boarding".
                if (diff <= (national ? boardNational() : boardInter())) remark = "Boarding";
            } else {
                // Past the schedule, lateness beyond the landing tolerance gives "Delayed", else
                // "Late board".
                remark = -diff > tolerance() ? "Delayed" : "Late board";
            }
        }
        // These later assignments override the remark chosen above.
        if (s > 0x83) remark = "Closed";
        if (s == 0x77) remark = "LAST CALL";
        return remark;
    }

    if (s == 0x8E) remark = "Landing";
    if (s == 0x8C || s == 0x8D) {
        const int64_t expected = int64_t{now} + rec->TouchdownSecs;
        const int64_t d = int64_t{sched} - expected;
        if (rec->TouchdownSecs == 0) {
            // With no touchdown seconds only the sign of d decides; d of 0 gives "Delayed".
            remark = d > 0 ? "On Time" : "Delayed";
        } else {
            remark = "On Time";
            // Within tolerance the remark stays "On Time"; beyond it the remark is the expected
            // time rounded to 5 minutes, unless the gap is two hours or more.
            if (d != 0 && std::llabs(d) > tolerance()) {
                // Taken as a time of day: a touchdown past 24:59 must not make the text unreadable.
                std::string text;
                FormatClockSecs(static_cast<int32_t>((expected % kDaySecs + kDaySecs) % kDaySecs), text);
                remark = RoundClockTo5Min(text);
                if (std::llabs(d) >= 7200) remark = "Delayed";
            }
        }
    }
    // These override any arrival remark set above.
    if (s == 0x8F || s == 0x91 || s == 0x92) remark = "Landed";
    if (s == 0x90) remark = "Delayed";
    return remark;
}
