/*
 * Checks the board's remark rules and the clock-text helpers through tables of inputs and expected
 * outputs. Edits implements IBoardThresholds from three strings defaulting to 2, 25 and 45, and
 * each remark row overwrites them before BoardRemark is called. Rows give the scheduled time as an
 * offset from now, so boundary rows read directly as seconds before or after the current time.
 * Further tables pin down IsNationalFlight, FormatClockSecs, ParseClockText, RoundClockTo5Min and
 * ShiftClockText, including what each returns or writes on out-of-range and malformed input.
 */
#include "engine/BoardRemarks.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The getters return the fields as they are at each call, so a test can change a field between two
// calls and see whether BoardRemark reads it again.
struct Edits : IBoardThresholds {
    std::string tol = "2", national = "25", inter = "45";
    std::string LandToleranceText() const override { return tol; }
    std::string BoardNationalText() const override { return national; }
    std::string BoardInterText() const override { return inter; }
};

constexpr int32_t kNow = 10 * 3600;  // 10:00:00 UTC
constexpr bool DEP = true;
constexpr bool ARR = false;

struct RemarkCase {
    const char* name;
    int32_t state;
    const char* dep;
    const char* arr;
    bool departure;
    int32_t schedFromNow;  // sched - now
    // Zero in every row except the user's-arrival rows. There it is added to now to give the
    // expected touchdown: 36000 + 1380 is 10:23, which the remark shows rounded to 10:25.
    int32_t touchdown;
    const char* tol;
    const char* national;
    const char* inter;
    const char* remark;
    // Defaults to 10:00. Only the midnight row overrides it, with 84600 (23:30), so that 23:30
    // plus 7000 s lands at 01:26:40 and is shown as 01:25.
    int32_t now = kNow;
};

class BoardRemarkRules : public ::testing::TestWithParam<RemarkCase> {};

// Builds the aircraft record from the row, copies the three threshold texts into Edits and passes
// now + schedFromNow as the schedule. The boarding window edge is inclusive: EDDF to EDDM at 1500
// s (25 min) before gives Boarding, while 1501 s gives On time. EDDF to LFPG uses the 45-minute
// window, so 1800 s before boards and 3000 s does not. " 5" reads as five minutes, so 360 s before
// falls outside and gives On time.
TEST_P(BoardRemarkRules, GivesTheRemark)
{
    const RemarkCase& c = GetParam();
    TAIAircraft rec;
    rec.StateCode = c.state;
    rec.DepAirport = c.dep;
    rec.ArrAirport = c.arr;
    rec.TouchdownSecs = c.touchdown;
    Edits edits;
    edits.tol = c.tol;
    edits.national = c.national;
    edits.inter = c.inter;
    // Late departures compare lateness with the tolerance in minutes. With tolerance 1, 60 s late
    // gives Late board but 120 s gives Delayed; with tolerance 0, one second late already gives
    // Delayed. For the user's arrival, a schedule more than the tolerance away from touchdown
    // shows the rounded touchdown time. A gap of 7200 s or more either way shows Delayed instead.
    EXPECT_EQ(BoardRemark(&rec, c.now, c.now + c.schedFromNow, c.departure, edits), c.remark);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, BoardRemarkRules, ::testing::Values(
    // Boarding windows: national 25 minutes, international 45.
    RemarkCase{"NationalTenMinutesBefore",  0x81, "EDDF", "EDDM", DEP, 600,  0, "2", "25", "45", "Boarding"},
    RemarkCase{"NationalThirtyMinutesBefore", 0x81, "EDDF", "EDDM", DEP, 1800, 0, "2", "25", "45", "On time"},
    RemarkCase{"NationalAtItsTime",         0x81, "EDDF", "EDDM", DEP, 0,    0, "2", "25", "45", "Boarding"},
    RemarkCase{"NationalAtWindowEdge",      0x80, "EDDF", "EDDM", DEP, 1500, 0, "2", "25", "45", "Boarding"},
    RemarkCase{"NationalJustOutside",       0x80, "EDDF", "EDDM", DEP, 1501, 0, "2", "25", "45", "On time"},
    RemarkCase{"InternationalThirtyBefore", 0x81, "EDDF", "LFPG", DEP, 1800, 0, "2", "25", "45", "Boarding"},
    RemarkCase{"InternationalFiftyBefore",  0x83, "EDDF", "LFPG", DEP, 3000, 0, "2", "25", "45", "On time"},
    RemarkCase{"KCodeUsesNationalWindow",   0x81, "KJFK", "EGLL", DEP, 1200, 0, "2", "25", "15", "Boarding"},
    RemarkCase{"EdToEtIsNational",          0x81, "EDDF", "ETAR", DEP, 1200, 0, "2", "25", "15", "Boarding"},
    RemarkCase{"LfToLiIsInternational",     0x81, "LFPG", "LIRF", DEP, 1200, 0, "2", "25", "15", "On time"},
    RemarkCase{"PreflightSupportFirstRule", 0x77, "EDDF", "EDDM", DEP, 600,  0, "2", "25", "45", "LAST CALL"},
    // Late board against delayed, by the tolerance.
    RemarkCase{"OneMinuteLateTolOne",       0x81, "EDDF", "EDDM", DEP, -60,  0, "1", "25", "45", "Late board"},
    RemarkCase{"TwoMinutesLateTolOne",      0x81, "EDDF", "EDDM", DEP, -120, 0, "1", "25", "45", "Delayed"},
    RemarkCase{"OneSecondLateTolZero",      0x81, "EDDF", "EDDM", DEP, -1,   0, "0", "25", "45", "Delayed"},
    RemarkCase{"LastCallWhateverTheTime",   0x77, "EDDF", "EDDM", DEP, -7200, 0, "2", "25", "45", "LAST CALL"},
    RemarkCase{"PushBackClosed",            0x84, "EDDF", "EDDM", DEP, 600,  0, "2", "25", "45", "Closed"},
    RemarkCase{"AirborneDepartureClosed",   0x8C, "EDDF", "EDDM", DEP, -600, 0, "2", "25", "45", "Closed"},
    RemarkCase{"StateZeroNoRemark",         0,    "EDDF", "EDDM", DEP, 600,  0, "2", "25", "45", ""},
    RemarkCase{"NegativeStateNoRemark",     -5,   "EDDF", "EDDM", DEP, 600,  0, "2", "25", "45", ""},
    // Arrivals of AI aircraft (no touchdown time).
    RemarkCase{"EnrouteAheadOnTime",        0x8C, "EDDM", "EDDF", ARR, 1,    0, "2", "25", "45", "On Time"},
    RemarkCase{"EnrouteNowDelayed",         0x8C, "EDDM", "EDDF", ARR, 0,    0, "2", "25", "45", "Delayed"},
    RemarkCase{"PatternPastDelayed",        0x8D, "EDDM", "EDDF", ARR, -60,  0, "2", "25", "45", "Delayed"},
    RemarkCase{"Landing",                   0x8E, "EDDM", "EDDF", ARR, 0,    0, "2", "25", "45", "Landing"},
    RemarkCase{"RolloutLanded",             0x8F, "EDDM", "EDDF", ARR, 0,    0, "2", "25", "45", "Landed"},
    RemarkCase{"TaxiInLanded",              0x91, "EDDM", "EDDF", ARR, 0,    0, "2", "25", "45", "Landed"},
    RemarkCase{"ShutdownLanded",            0x92, "EDDM", "EDDF", ARR, 0,    0, "2", "25", "45", "Landed"},
    RemarkCase{"GoAroundDelayed",           0x90, "EDDM", "EDDF", ARR, 600,  0, "2", "25", "45", "Delayed"},
    RemarkCase{"TakeoffArrivalNoRemark",    0x89, "EDDM", "EDDF", ARR, 600,  0, "2", "25", "45", ""},
    RemarkCase{"SleepingArrivalNoRemark",   0x81, "EDDM", "EDDF", ARR, 600,  0, "2", "25", "45", ""},
    // The user's arrival: expected touchdown now + 23 min = 10:23.
    RemarkCase{"UserThreeMinutesLate",      0x8C, "EDDM", "EDDF", ARR, 1380 - 180, 1380, "2", "25", "45", "10:25"},
    RemarkCase{"UserThreeMinutesEarly",     0x8C, "EDDM", "EDDF", ARR, 1380 + 180, 1380, "2", "25", "45", "10:25"},
    RemarkCase{"UserWithinTolerance",       0x8C, "EDDM", "EDDF", ARR, 1380 - 120, 1380, "2", "25", "45", "On Time"},
    RemarkCase{"UserOnSchedule",            0x8D, "EDDM", "EDDF", ARR, 1380, 1380, "0", "25", "45", "On Time"},
    RemarkCase{"UserJustUnderTwoHours",     0x8C, "EDDM", "EDDF", ARR, 1380 - 7199, 1380, "2", "25", "45", "10:25"},
    RemarkCase{"UserTwoHoursOff",           0x8C, "EDDM", "EDDF", ARR, 1380 - 7200, 1380, "2", "25", "45", "Delayed"},
    RemarkCase{"UserTwoHoursEarly",         0x8C, "EDDM", "EDDF", ARR, 1380 + 9000, 1380, "2", "25", "45", "Delayed"},
    // 23:30 + 1:56:40 lands at 01:26:40 on the next UTC day.
    RemarkCase{"UserTouchdownPastNextMidnight", 0x8C, "EDDM", "EDDF", ARR, 7000 + 300, 7000, "2", "25", "45", "01:25", 84600},
    // Emptied edits count as the settings file's defaults: 2, 25 and 45 minutes.
    RemarkCase{"EmptyToleranceIsTwo",       0x81, "EDDF", "EDDM", DEP, -100, 0, "",  "25", "45", "Late board"},
    RemarkCase{"EmptyToleranceBeyondTwo",   0x81, "EDDF", "EDDM", DEP, -121, 0, "",  "25", "45", "Delayed"},
    RemarkCase{"EmptyNationalIsTwentyFive", 0x81, "EDDF", "EDDM", DEP, 1500, 0, "2", "",   "45", "Boarding"},
    RemarkCase{"EmptyInterIsFortyFive",     0x81, "EDDF", "LFPG", DEP, 2700, 0, "2", "25", "",   "Boarding"},
    RemarkCase{"BlanksAroundDigits",        0x81, "EDDF", "EDDM", DEP, 360,  0, "2", " 5", "45", "On time"},
    RemarkCase{"EmptyToleranceUserFlight",  0x8C, "EDDM", "EDDF", ARR, 1380 - 121, 1380, "", "25", "45", "10:25"}),
    [](const ::testing::TestParamInfo<RemarkCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(BoardRemark, ReadsEveryThresholdAtEachCallAndNoRecordGivesNoRemark)
{
    // With national 25, 600 s before is inside the window and gives Boarding. Changing the edit to
    // "05" shrinks the window to 300 s, so the same call gives On time. This proves the thresholds
    // are read again on every call. A null record gives an empty remark.
    TAIAircraft rec;
    rec.StateCode = 0x81;
    rec.DepAirport = "EDDF";
    rec.ArrAirport = "EDDM";
    Edits edits;
    EXPECT_EQ(BoardRemark(&rec, kNow, kNow + 600, DEP, edits), "Boarding");
    edits.national = "05";
    EXPECT_EQ(BoardRemark(&rec, kNow, kNow + 600, DEP, edits), "On time");
    EXPECT_EQ(BoardRemark(nullptr, kNow, kNow, DEP, edits), "");
}

TEST(IsNationalFlight, Table)
{
    // The rows show that a K departure code in either case is national whatever the destination,
    // and that ED and ET codes pair as national in either case. Other pairs compare their codes
    // with case kept, so lfpg to LFML is not national while LF to LFPG is. Two empty codes count
    // as national.
    struct Case {
        const char* from;
        const char* to;
        bool national;
    };
    const Case cases[] = {
        {"KJFK", "EGLL", true},
        {"kjfk", "EGLL", true},
        {"EGLL", "KJFK", false},
        {"EDDF", "ETAR", true},
        {"etar", "EDDM", true},
        {"EDDF", "ednx", true},
        {"LFPG", "LIRF", false},
        {"LFPG", "LFML", true},
        {"lfpg", "LFML", false},
        {"EGLL", "", false},
        {"", "", true},
        {"E", "EGLL", false},
        {"K", "", true},
        {"LF", "LFPG", true},
        // The one country's prefix against a code that reads the same; case and short codes.
        {"E0XX", "EDDF", true},
        {"EDDF", "E0", true},
        {"e0", "ETAR", false},
        {"Ed", "eT", true},
        {"E", "E", true},
        {"eD", "ED", true},
        {"ETAR", "E", false},
        {"LIRF", "L", false},
    };
    // Each failure names the pair, since one loop checks all rows.
    for (const Case& c : cases) EXPECT_EQ(IsNationalFlight(c.from, c.to), c.national) << c.from << " -> " << c.to;
}

TEST(FormatClockSecs, Table)
{
    struct Case {
        int32_t secs;
        const char* text;
        bool valid;
    };
    // Seconds are dropped, so 59 gives 00:00. Values up to 89999 are valid and may read past
    // 24:00. Out-of-range values still write a text but return false: 90000 writes 25:00, and
    // negatives wrap into the day, so -1 gives 23:59 and INT32_MIN gives 20:45.
    const Case cases[] = {
        {0, "00:00", true},
        {59, "00:00", true},
        {7 * 3600 + 5 * 60 + 59, "07:05", true},
        {86399, "23:59", true},
        {86400, "24:00", true},
        {89999, "24:59", true},
        {90000, "25:00", false},
        {-1, "23:59", false},
        {-3600, "23:00", false},
        {-2 * 86400 - 60, "23:59", false},
        {INT32_MIN, "20:45", false},
    };
    for (const Case& c : cases) {
        // Preset so each row also proves the text is written when the result is false.
        std::string text = "unchanged";
        EXPECT_EQ(FormatClockSecs(c.secs, text), c.valid) << c.secs;
        EXPECT_EQ(text, c.text) << c.secs;
    }
    std::string text;
    EXPECT_FALSE(FormatClockSecs(INT32_MAX, text));
}

TEST(ParseClockText, Table)
{
    struct Case {
        const char* text;
        int32_t secs;
        bool ok;
    };
    // Hours take one or two digits; minutes and seconds take exactly two; a trailing blank is
    // accepted. Rejected texts still leave a partial value: 24:00 writes 86400, 7:5 writes 25500
    // and an hour too large for int32 writes INT32_MAX, while empty or non-digit text writes 0.
    const Case cases[] = {
        {"7:05", 7 * 3600 + 300, true},
        {"07:05", 7 * 3600 + 300, true},
        {"07:05:30", 7 * 3600 + 330, true},
        {"23:59:59", 86399, true},
        {"7", 7 * 3600, true},
        {"07:05 ", 7 * 3600 + 300, true},
        {"24:00", 86400, false},
        {"7:5", 7 * 3600 + 300, false},
        {"07:60", 7 * 3600 + 3600, false},
        {"07:05:7", 7 * 3600 + 307, false},
        {"007:05", 7 * 3600, false},
        {"", 0, false},
        {"ab", 0, false},
        {"99999999999:00", INT32_MAX, false},
    };
    for (const Case& c : cases) {
        // Starts at -1 so every row shows what is written even on failure.
        int32_t secs = -1;
        EXPECT_EQ(ParseClockText(c.text, secs), c.ok) << c.text;
        EXPECT_EQ(secs, c.secs) << c.text;
    }
}

TEST(RoundClockTo5Min, Table)
{
    // Rounds to the nearest five minutes, with 2 rounding down and 3 rounding up, and ignores
    // seconds. It wraps past midnight (23:58 gives 00:00) and reads hour 24 as hour 0 (24:12 gives
    // 00:10).
    const std::pair<const char*, const char*> cases[] = {
        {"12:30", "12:30"}, {"12:32", "12:30"}, {"12:33", "12:35"},    {"12:37", "12:35"}, {"12:38", "12:40"},
        {"12:58", "13:00"}, {"23:58", "00:00"}, {"23:59", "00:00"},    {"24:12", "00:10"}, {"24:58", "01:00"},
        {"10:13", "10:15"}, {"9:03", "09:05"},  {"12:32:59", "12:30"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RoundClockTo5Min(in), out) << in;
}

TEST(ShiftClockText, Table)
{
    struct Case {
        const char* text;
        int32_t hours;
        const char* shifted;
    };
    // Hours are added modulo 24 and seconds are dropped. Extreme shifts cannot overflow: INT32_MIN
    // is -8 modulo 24, so 10 + 16 gives 02:15, and INT32_MAX is 7 modulo 24, which gives 17:15.
    const Case cases[] = {
        {"12:00", 0, "12:00"},  {"23:30", 2, "01:30"},    {"03:00", -5, "22:00"},        {"00:00", -24, "00:00"},
        {"10:15", 49, "11:15"}, {"10:15:40", 1, "11:15"}, {"10:15", INT32_MIN, "02:15"}, {"10:15", INT32_MAX, "17:15"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShiftClockText(c.text, c.hours), c.shifted) << c.text << " " << c.hours;
}

TEST(ClockConversions, InvalidTextsRaiseTheConversionError)
{
    // Both functions are tried with each bad text. The message must quote the text exactly, and a
    // text with no minutes such as "12" is rejected here.
    for (const char* bad : {"", "abc", "12", "25:00", "12:60", "24:60", "12:3x", "1:2:3:4", "-1:00"}) {
        for (int which = 0; which < 2; ++which) {
            try {
                which == 0 ? RoundClockTo5Min(bad) : ShiftClockText(bad, 1);
                ADD_FAILURE() << "no error for '" << bad << "'";
            } catch (const EConvertError& e) {
                EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid time");
            }
        }
    }
    // Hour 24 reads as hour 0 when rounding, but cannot be shifted.
    EXPECT_THROW(ShiftClockText("24:10", 2), EConvertError);
}

}  // namespace
