/*
 * Reads and writes table files in two forms, a little-endian binary packet and an XML document,
 * both held as a TPacketTable whose rows keep every value as its XML text. ParseDataPacket sniffs
 * the start of the data, and ParseBinary or ParseXml then builds the field descriptors, table
 * parameters and raw rows. Resolve follows the change log to fill in unchanged values and drops
 * rows by their status. Writing runs the other way: FieldsFor supplies the descriptors,
 * CheckFormCarriesFields refuses a save that would lose raw-only values, and EncodeBinaryPacket or
 * EncodeXmlPacket turns the texts back into the chosen form, which WriteDataPacketFile picks by
 * the file extension.
 */
#include "platform/DataPacket.h"
#include "platform/Text8.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr uint32_t kMagic = 0xBDE01996u;
constexpr uint32_t kOldMagic = 0x0000ABCDu;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kTypeAnsi = 9;
constexpr uint32_t kTypeUni = 10;
constexpr uint32_t kTypeBytes = 11;
// Files over 1 GiB are refused before anything is read into memory.
constexpr qint64 kMaxFileSize = 1024LL * 1024 * 1024;

constexpr uint32_t kParamU16 = 0x00020002;
constexpr uint32_t kParamI32 = 0x00010004;
constexpr uint32_t kParamU16Array = 0x00820002;
constexpr uint32_t kParamU32Array = 0x00820004;
constexpr uint32_t kParamString = 0x00490002;  // ANSI text, 2-byte length prefix

// Every failed parse check ends here, so reading stops at the first damage and the message names
// the file.
[[noreturn]] void Damaged(const std::string& file, const std::string& what)
{
    throw EDataPacketError("Table file " + file + " is damaged: " + what);
}

// Every row holds a value for every field, even an empty one, so a few bytes
// of input can stand for many values. Far beyond any real table.
constexpr uint64_t kMaxValues = 1u << 22;

// The product is taken in 64 bits, and a 32-bit row count times a 16-bit field count cannot
// overflow it. For example, 10000 rows of 500 fields make 5000000 values, more than 4194304, and
// are refused.
void CheckValueCount(const std::string& file, uint64_t rows, uint64_t fields)
{
    if (rows * fields > kMaxValues)
        throw EDataPacketError("Table file " + file + " is too large: more than " + std::to_string(kMaxValues) +
                               " values");
}

// ------------------------------------------------------------ little-endian helpers

void PutU8(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
// Low byte first, so PutU32 of 0x11223344 appends the bytes 44 33 22 11.
void PutU16(std::string& s, uint32_t v)
{
    PutU8(s, v);
    PutU8(s, v >> 8);
}
void PutU32(std::string& s, uint32_t v)
{
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}
// Writes the low `size` bytes of v, lowest first; higher bytes of v are dropped.
void PutLE(std::string& s, uint64_t v, unsigned size)
{
    for (unsigned i = 0; i < size; ++i) PutU8(s, static_cast<uint32_t>(v >> (8 * i)));
}
// Bytes beyond the eighth do not fit the result and are not read.
uint64_t GetLE(std::string_view s, size_t pos, unsigned size)
{
    // Bytes past the end of s count as zero, because the loop stops at s.size(). A one-byte view
    // holding 01, read as four bytes, gives 1.
    uint64_t v = 0;
    for (unsigned i = 0; i < size && i < 8 && pos + i < s.size(); ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    return v;
}

// Bounds-checked cursor over the packet.
class Cursor {
public:
    // file_ is a reference, so the file name string must outlive the cursor.
    Cursor(std::string_view data, const std::string& file) : d_(data), file_(file) {}
    size_t Pos() const { return pos_; }
    // Seek and Need keep pos_ within the data, so this subtraction never wraps.
    size_t Left() const { return d_.size() - pos_; }
    void Seek(size_t pos, const char* what)
    {
        // Seeking to exactly the end is allowed; only a position beyond it counts as damage.
        if (pos > d_.size()) Damaged(file_, std::string(what) + " past the end");
        pos_ = pos;
    }
    void Need(uint64_t n, const char* what) const
    {
        // Comparing n with what is left, rather than adding n to pos_, cannot overflow even for a
        // huge count read from the file.
        if (n > Left()) Damaged(file_, std::string(what) + " past the end");
    }
    uint32_t U8(const char* what) { return static_cast<uint32_t>(Get(1, what)); }
    uint32_t U16(const char* what) { return static_cast<uint32_t>(Get(2, what)); }
    uint32_t U32(const char* what) { return static_cast<uint32_t>(Get(4, what)); }
    // The returned view points into the packet data and is valid only while that data lives.
    std::string_view Bytes(uint64_t n, const char* what)
    {
        Need(n, what);
        std::string_view v = d_.substr(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return v;
    }
    // Steps over one value of the given type; returns its bytes as stored.
    std::string_view Value(uint32_t type, const char* what)
    {
        size_t start = pos_;
        StepValue(type, what);
        return d_.substr(start, pos_ - start);
    }
    const std::string& File() const { return file_; }

private:
    // Reads an n-byte little-endian number after checking that n bytes remain.
    uint64_t Get(unsigned n, const char* what)
    {
        Need(n, what);
        uint64_t v = GetLE(d_, pos_, n);
        pos_ += n;
        return v;
    }
    void StepOne(uint32_t type, const char* what)
    {
        // For a length-prefixed type the size is the width of the prefix. The prefix is read and
        // then that many bytes are skipped. For example, a 2-byte prefix 03 00 followed by three
        // text bytes takes 5 bytes. For a fixed type the size is the value's own width.
        uint32_t size = PacketTypeSize(type);
        if (type & kPacketVarLen) {
            if (size != 1 && size != 2 && size != 4)
                Damaged(file_, std::string(what) + " has a length prefix it cannot step over");
            uint64_t len = Get(size, what);
            Bytes(len, what);
        } else {
            if (size == 0) Damaged(file_, std::string(what) + " has a type it cannot step over");
            Bytes(size, what);
        }
    }
    void StepValue(uint32_t type, const char* what)
    {
        // An array starts with a 4-byte element count, and each element is then stepped as the
        // type without its array flag.
        if (type & kPacketArray) {
            uint64_t count = Get(4, what);
            uint32_t elem = type & ~kPacketArray;
            // Every element takes at least one byte: a count beyond the data is damage.
            if (count > Left()) Damaged(file_, std::string(what) + " count past the end");
            for (uint64_t i = 0; i < count; ++i) StepOne(elem, what);
        } else {
            StepOne(type, what);
        }
    }

    // A view into the caller's data: the packet bytes must stay alive while the cursor is used.
    std::string_view d_;
    const std::string& file_;
    size_t pos_ = 0;
};

// ------------------------------------------------------------ Windows-1252 <-> Unicode

QString FromAnsi(std::string_view s) { return Text8ToUnicode(s); }

std::string ToAnsi(const QString& s) { return UnicodeToText8(s); }

// ------------------------------------------------------------ field kinds

bool IsAnsi(uint32_t type) { return PacketBaseType(type) == kTypeAnsi && !(type & kPacketArray); }
bool IsInteger(uint32_t type)
{
    // Base types 1 and 2 of a fixed width of 1, 2, 4 or 8 bytes; arrays and length-prefixed types
    // are excluded. ParamText reads base 1 as signed and base 2 as unsigned.
    uint32_t base = PacketBaseType(type), size = PacketTypeSize(type);
    return (base == 1 || base == 2) && !(type & (kPacketArray | kPacketVarLen)) &&
           (size == 1 || size == 2 || size == 4 || size == 8);
}

// A boolean of any width is true when any of its bytes is not zero.
bool AnyNonZero(std::string_view bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; });
}

// ------------------------------------------------------------ values of the other types
//
// In memory every value is the text of the XML form, so a table keeps its values
// whichever form it is read in and written to. Binary values are converted to and
// from that text; a text that does not read as its type is written null.

// UTF-16 texts are held as UTF-8: the 8-bit code page cannot hold all they may hold.
enum class TValueKind { None, Ansi, Integer, Boolean, Float, Date, Time, DateTime, Unicode };

// Unicode is tested before the array and length-prefix check below, because its texts are
// length-prefixed. None marks a type whose values are held as they were stored, which makes the
// field Unused.
TValueKind KindOf(uint32_t type)
{
    if (IsAnsi(type)) return TValueKind::Ansi;
    if (IsInteger(type)) return TValueKind::Integer;
    if (PacketBaseType(type) == kTypeUni && (type & kPacketVarLen) && !(type & kPacketArray)) {
        const uint32_t prefix = PacketTypeSize(type);
        return prefix == 1 || prefix == 2 || prefix == 4 ? TValueKind::Unicode : TValueKind::None;
    }
    if (type & (kPacketArray | kPacketVarLen)) return TValueKind::None;
    const uint32_t size = PacketTypeSize(type);
    switch (PacketBaseType(type)) {
    case 3: return size > 0 ? TValueKind::Boolean : TValueKind::None;
    case 4: return size == 4 || size == 8 ? TValueKind::Float : TValueKind::None;
    case 6: return size == 4 ? TValueKind::Date : TValueKind::None;
    case 7: return size == 4 ? TValueKind::Time : TValueKind::None;
    case 8: return size == 8 ? TValueKind::DateTime : TValueKind::None;
    default: return TValueKind::None;
    }
}

constexpr int64_t kMsPerDay = 86400000;
// Day numbers count 0001-01-01 as day 1; this is that day counted from 1970-01-01.
constexpr int64_t kDayOneUnix = -719162;
// Timestamps are doubles: beyond 2^53 milliseconds they no longer hold every millisecond.
constexpr int64_t kMaxStampMs = int64_t{1} << 53;

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, with years starting in March so
// that a leap day falls at a year's end. Trace for the first of March in year 2000: era 5, yoe 0,
// doy 0, so 5 × 146097 − 719468 = 11017.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Inverse of DaysFromCivil, so 0 gives year 1970, month 1, day 1.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Pads with leading zeros up to width but never cuts: Digits(7, 2) is "07" and Digits(12345, 4) is
// "12345".
std::string Digits(int64_t v, int width)
{
    std::string t = std::to_string(v);
    if (static_cast<int>(t.size()) < width) t.insert(0, static_cast<size_t>(width) - t.size(), '0');
    return t;
}

// YYYYMMDD of a day number (years outside 0..9999 keep their sign and digits).
std::string DateText(int64_t day)
{
    int64_t y = 0;
    unsigned m = 0, d = 0;
    // Day 1 becomes −719162 days from 1970, which is 0001-01-01 and gives "00010101". Day 0 gives
    // "00001231".
    CivilFromDays(day - 1 + kDayOneUnix, y, m, d);
    return (y < 0 ? "-" : "") + Digits(y < 0 ? -y : y, 4) + Digits(m, 2) + Digits(d, 2);
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t Number(std::string_view s)
{
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The last four digits are the month and day and everything before them is the year, so 8 to 14
// digits hold years of 4 to 10 digits.
std::optional<int64_t> ParseDate(std::string_view s)
{
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.size() < 8 || s.size() > 14 || !AllDigits(s)) return std::nullopt;
    const int64_t y = Number(s.substr(0, s.size() - 4)) * (negative ? -1 : 1);
    const auto m = static_cast<unsigned>(Number(s.substr(s.size() - 4, 2)));
    const auto d = static_cast<unsigned>(Number(s.substr(s.size() - 2)));
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const int64_t day = DaysFromCivil(y, m, d) - kDayOneUnix + 1;
    // The round trip also refuses a year written with more than four digits of leading zeros:
    // "000010101" reads as year 1 but writes back as "00010101".
    if (DateText(day) != (negative ? "-" : "") + std::string(s)) return std::nullopt;  // 31 April and the like
    return day;
}

// hh:mm:ssmmm; hours beyond a day (and a sign) only for values no clock gives.
std::string TimeText(int64_t ms)
{
    const bool negative = ms < 0;
    if (negative) ms = -ms;
    return (negative ? "-" : "") + Digits(ms / 3600000, 2) + ":" + Digits(ms / 60000 % 60, 2) + ":" +
           Digits(ms / 1000 % 60, 2) + Digits(ms % 1000, 3);
}

std::optional<int64_t> ParseTime(std::string_view s)
{
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    const size_t c1 = s.find(':');
    // Hours may have 1 to 10 digits and are not limited to a day; minutes and seconds above 59 are
    // refused.
    if (c1 == std::string_view::npos || c1 < 1 || c1 > 10) return std::nullopt;
    std::string_view h = s.substr(0, c1), rest = s.substr(c1 + 1);
    if (rest.size() != 5 && rest.size() != 8) return std::nullopt;  // mm:ss or mm:ssmmm
    if (rest[2] != ':') return std::nullopt;
    std::string_view mi = rest.substr(0, 2), se = rest.substr(3, 2), ms = rest.substr(5);
    if (!AllDigits(h) || !AllDigits(mi) || !AllDigits(se) || (!ms.empty() && !AllDigits(ms))) return std::nullopt;
    if (Number(mi) > 59 || Number(se) > 59) return std::nullopt;
    // "1:02:03004" gives 3600000 + 120000 + 3000 + 4 = 3723004; without the milliseconds part,
    // "1:02:03" gives 3723000.
    const int64_t v = Number(h) * 3600000 + Number(mi) * 60000 + Number(se) * 1000 + (ms.empty() ? 0 : Number(ms));
    return negative ? -v : v;
}

// YYYYMMDDThh:mm:ssmmm, or the bare date at midnight, as the engine writes it.
std::string DateTimeText(int64_t ms)
{
    // Division truncates toward zero, so a negative remainder is moved into the previous day. For
    // example, −1 ms becomes day −1 at 86399999 ms, not day 0 at −1.
    int64_t day = ms / kMsPerDay, of = ms % kMsPerDay;
    if (of < 0) {
        of += kMsPerDay;
        --day;
    }
    return of == 0 ? DateText(day) : DateText(day) + "T" + TimeText(of);
}

std::optional<int64_t> ParseDateTime(std::string_view s)
{
    // Without a 'T' the whole text is the date and the time is midnight; a time must lie within
    // one day.
    const size_t t = s.find('T');
    auto day = ParseDate(s.substr(0, t));
    if (!day) return std::nullopt;
    int64_t of = 0;
    if (t != std::string_view::npos) {
        auto time = ParseTime(s.substr(t + 1));
        if (!time || *time < 0 || *time >= kMsPerDay) return std::nullopt;
        of = *time;
    }
    // Checked before multiplying, which a day number of ten digits would overflow; the
    // day that holds the limit itself is checked to the millisecond below.
    if (*day > kMaxStampMs / kMsPerDay + 1 || *day < -kMaxStampMs / kMsPerDay - 1) return std::nullopt;
    const int64_t ms = *day * kMsPerDay + of;
    if (ms > kMaxStampMs || ms < -kMaxStampMs) return std::nullopt;
    return ms;
}

// As the engine writes a double: 16 significant digits, 17 when 16 do not read back
// to the same number ("1500", "0.1", "99.90000000000001").
std::string FloatText(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 16);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    // NaN never equals itself, so the finiteness check keeps NaN and infinities out of the second,
    // 17-digit pass.
    if (back != v && std::isfinite(v)) r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

// A single: the shortest text that reads back to it.
std::string FloatText(float v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <typename T>
std::optional<T> ParseFloat(std::string_view s)
{
    // std::from_chars refuses a leading '+', so it is dropped first. The whole text must be read:
    // "1.5x" is refused.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

double GetDouble(std::string_view raw)
{
    // The 8 little-endian bytes are copied bit for bit into the double; memcpy keeps the
    // reinterpretation well defined.
    const uint64_t bits = GetLE(raw, 0, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The XML text of a binary value of a kind other than text and integer ("" for none).
std::string OtherValueText(TValueKind kind, std::string_view raw)
{
    switch (kind) {
    case TValueKind::Boolean: return AnyNonZero(raw) ? "TRUE" : "FALSE";
    case TValueKind::Float:
        if (raw.size() == 4) {
            const auto bits = static_cast<uint32_t>(GetLE(raw, 0, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return FloatText(f);
        }
        return FloatText(GetDouble(raw));
    // A date is stored as a signed 32-bit day number and a time as signed 32-bit milliseconds; the
    // int32_t cast restores the sign.
    case TValueKind::Date: return DateText(static_cast<int32_t>(GetLE(raw, 0, 4)));
    case TValueKind::Time: return TimeText(static_cast<int32_t>(GetLE(raw, 0, 4)));
    case TValueKind::DateTime: {
        const double v = GetDouble(raw);
        if (!std::isfinite(v)) return {};  // no time at all: read as blank
        // Clamping to ±2^53 ms keeps llround and the day arithmetic in DateTimeText within int64
        // range.
        const double clamped = std::clamp(v, -static_cast<double>(kMaxStampMs), static_cast<double>(kMaxStampMs));
        return DateTimeText(std::llround(clamped));
    }
    default: return {};
    }
}

// The binary value of an XML text; false when the text is not of the kind.
bool EncodeOtherValue(TValueKind kind, uint32_t size, const std::string& v, std::string& out)
{
    switch (kind) {
    case TValueKind::Boolean: {
        uint64_t b;
        // Accepts TRUE or FALSE as SameText matches them, or "1", "-1" and "0"; any other text
        // writes the value as null.
        if (TClientDataSet::SameText(v, "TRUE") || v == "1" || v == "-1")
            b = 1;
        else if (TClientDataSet::SameText(v, "FALSE") || v == "0")
            b = 0;
        else
            return false;
        // The value goes in the low bytes and the rest is zero, so a 2-byte boolean that is true
        // becomes 01 00. Widths beyond 8 are padded with zero bytes.
        PutLE(out, b, std::min<uint32_t>(size, 8));
        out.append(size > 8 ? size - 8 : 0, '\0');
        return true;
    }
    case TValueKind::Float: {
        if (size == 4) {
            // A 4-byte float is parsed as a single, so its text keeps only single precision.
            auto f = ParseFloat<float>(v);
            if (!f) return false;
            uint32_t bits;
            std::memcpy(&bits, &*f, sizeof bits);
            PutLE(out, bits, 4);
            return true;
        }
        auto d = ParseFloat<double>(v);
        if (!d) return false;
        uint64_t bits;
        std::memcpy(&bits, &*d, sizeof bits);
        PutLE(out, bits, 8);
        return true;
    }
    case TValueKind::Date: {
        auto day = ParseDate(v);
        // The day must fit the 4-byte signed field; otherwise the value is written as null.
        if (!day || *day < std::numeric_limits<int32_t>::min() || *day > std::numeric_limits<int32_t>::max())
            return false;
        PutLE(out, static_cast<uint64_t>(*day), 4);
        return true;
    }
    case TValueKind::Time: {
        auto ms = ParseTime(v);
        if (!ms || *ms < std::numeric_limits<int32_t>::min() || *ms > std::numeric_limits<int32_t>::max()) return false;
        PutLE(out, static_cast<uint64_t>(*ms), 4);
        return true;
    }
    case TValueKind::DateTime: {
        auto ms = ParseDateTime(v);
        if (!ms) return false;
        const auto d = static_cast<double>(*ms);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        PutLE(out, bits, 8);
        return true;
    }
    default: return false;
    }
}

// The engine's own spelling of a value read from XML ("true" -> "TRUE", "1500.0" -> "1500");
// a text that does not read as its type is kept as it is.
std::string CanonicalText(TValueKind kind, uint32_t size, const std::string& v)
{
    std::string bytes;
    if (kind == TValueKind::None || kind == TValueKind::Ansi || kind == TValueKind::Integer ||
        !EncodeOtherValue(kind, size, v, bytes))
        return v;
    return OtherValueText(kind, bytes);
}

std::string ParamText(const TPacketParam& p)
{
    uint32_t size = PacketTypeSize(p.Type);
    if (p.Type & kPacketArray) return {};
    // Skips the length prefix and strips trailing NUL bytes; the prefix's own count is not used.
    if (p.Type & kPacketVarLen) {
        if (p.Value.size() < size) return {};
        std::string v = p.Value.substr(size);
        while (!v.empty() && v.back() == '\0') v.pop_back();
        return v;
    }
    if (IsInteger(p.Type)) {
        uint64_t raw = GetLE(p.Value, 0, size);
        // Sign-extends signed values narrower than 8 bytes. A 2-byte FF FF gives raw 0xFFFF with
        // its top bit set, which ORed with ~0 << 16 becomes −1.
        if (PacketBaseType(p.Type) == 1 && size < 8 && (raw >> (8 * size - 1)) & 1) raw |= ~0ULL << (8 * size);
        return PacketBaseType(p.Type) == 1 ? std::to_string(static_cast<int64_t>(raw)) : std::to_string(raw);
    }
    // Booleans look only at the first `size` bytes.
    if (PacketBaseType(p.Type) == 3) return AnyNonZero(std::string_view(p.Value).substr(0, size)) ? "TRUE" : "FALSE";
    return {};
}

// Returns the first parameter whose name TClientDataSet::SameText matches, or nullptr when none
// does.
const TPacketParam* FindParam(const std::vector<TPacketParam>& params, const char* name)
{
    for (auto& p : params)
        if (TClientDataSet::SameText(p.Name, name)) return &p;
    return nullptr;
}

TPacketParam MakeIntParam(const std::string& name, uint32_t type, int64_t v)
{
    TPacketParam p;
    p.Name = name;
    p.Type = type;
    // Only the low PacketTypeSize(type) bytes are kept, so 70000 written as a 16-bit parameter
    // becomes 4464.
    PutLE(p.Value, static_cast<uint64_t>(v), PacketTypeSize(type));
    return p;
}

TPacketParam MakeStringParam(const std::string& name, const std::string& text)
{
    TPacketParam p;
    p.Name = name;
    p.Type = kParamString;
    // Longer texts are cut to 65535 bytes; the value is a 2-byte length followed by the bytes,
    // with no terminator.
    std::string t = text.substr(0, 0xFFFF);
    PutU16(p.Value, static_cast<uint32_t>(t.size()));
    p.Value += t;
    return p;
}

int64_t NextAutoIncOf(const std::vector<TPacketParam>& params)
{
    const TPacketParam* p = FindParam(params, "AUTOINCVALUE");
    if (!p) return 0;
    const std::string text = ParamText(*p);
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Gives 0 when AUTOINCVALUE is absent, is not a whole number, or is not positive.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && v > 0 ? v : 0;
}

TFieldDef DefFor(const TPacketField& f)
{
    TFieldDef d;
    // An XML fieldname, when present, wins over the attribute or tag name.
    d.Name = f.XmlFieldName.empty() ? f.Name : f.XmlFieldName;
    const TPacketParam* sub = FindParam(f.Params, "SUBTYPE");
    if (IsAnsi(f.Type)) {
        d.DataType = TFieldType::String;
        const TPacketParam* w = FindParam(f.Params, "WIDTH");
        int64_t width = 0;
        if (w) {
            std::string t = ParamText(*w);
            std::from_chars(t.data(), t.data() + t.size(), width);
        }
        // Without a positive WIDTH, a text field takes 255 for a 1-byte length prefix, 65535 for
        // wider prefixes, or its fixed size otherwise.
        if (width <= 0) {
            uint32_t size = PacketTypeSize(f.Type);
            width = (f.Type & kPacketVarLen) ? (size == 1 ? 255 : 65535) : size;
        }
        d.Size = static_cast<int>(std::min<int64_t>(width, 65535));
    } else if (IsInteger(f.Type)) {
        // Only a SUBTYPE whose text matches "Autoinc" makes an AutoInc field; a numeric SUBTYPE
        // gives a plain Integer.
        d.DataType =
            sub && TClientDataSet::SameText(ParamText(*sub), "Autoinc") ? TFieldType::AutoInc : TFieldType::Integer;
    } else {
        d.DataType = TFieldType::Other;
    }
    return d;
}

// ------------------------------------------------------------ change log

struct RawRow {
    uint32_t status = 0;
    // One text per field, in field order; an empty text stands for null.
    std::vector<std::string> values;
    std::vector<uint8_t> flags;  // 0 value, 1 null, 2 not changed
};

// Resolves the change log into the current rows, in file order.
std::vector<std::vector<std::string>> Resolve(std::vector<RawRow>& rows, const std::vector<uint32_t>& log)
{
    const size_t n = rows.size();
    std::vector<uint32_t> prev(n, 0);  // 1-based record number of the previous version
    // The log is read as triples: the record, then the earlier record it replaces; the third entry
    // is not used here. For example, 3, 1, x makes row 3 a newer version of row 1. Entries out of
    // range or pointing to themselves are ignored.
    for (size_t i = 0; i + 2 < log.size(); i += 3) {
        uint32_t rec = log[i], before = log[i + 1];
        if (rec >= 1 && rec <= n && before <= n && before != rec) prev[rec - 1] = before;
    }
    // Fill "not changed" values from the previous version, following each chain
    // once (cycles cut) so the work stays linear.
    std::vector<uint8_t> done(n, 0);  // 0 todo, 1 on the current chain, 2 done
    for (size_t start = 0; start < n; ++start) {
        // Walks back through earlier versions until it reaches a row already seen. In a cycle 1 →
        // 2 → 1 the walk stops there, and the link back to the row that is still on the chain is
        // dropped.
        std::vector<size_t> chain;
        size_t i = start;
        while (!done[i]) {
            done[i] = 1;
            chain.push_back(i);
            if (!prev[i]) break;
            i = prev[i] - 1;
        }
        // Processes from the oldest version forward, so each row copies from a predecessor that is
        // already complete. A value that is still "not changed" there becomes null.
        for (size_t k = chain.size(); k-- > 0;) {
            size_t r = chain[k];
            if (prev[r] && done[prev[r] - 1] == 2) {
                const RawRow& p = rows[prev[r] - 1];
                for (size_t f = 0; f < rows[r].flags.size(); ++f)
                    if (rows[r].flags[f] == 2 && f < p.values.size()) {
                        rows[r].values[f] = p.values[f];
                        rows[r].flags[f] = p.flags[f] == 2 ? 1 : p.flags[f];
                    }
            }
            done[r] = 2;
        }
    }
    std::vector<std::vector<std::string>> out;
    for (auto& r : rows)
        if ((r.status & 0x23) == 0) out.push_back(std::move(r.values));
    return out;
}

std::vector<uint32_t> ArrayValues(const TPacketParam& p)
{
    std::vector<uint32_t> out;
    if (!(p.Type & kPacketArray) || (p.Type & kPacketVarLen)) return out;
    uint32_t size = PacketTypeSize(p.Type);
    // Reads the 4-byte count, then elements of the element width, stopping at the end of the value
    // even when the count claims more. Elements wider than 4 bytes are cut to 32 bits.
    if (size == 0 || size > 8 || p.Value.size() < 4) return out;
    uint64_t count = GetLE(p.Value, 0, 4);
    for (uint64_t i = 0; i < count && 4 + (i + 1) * size <= p.Value.size(); ++i)
        out.push_back(static_cast<uint32_t>(GetLE(p.Value, 4 + i * size, size)));
    return out;
}

// ------------------------------------------------------------ binary reading

std::vector<TPacketParam> ReadParams(Cursor& c, const char* what)
{
    // Each parameter is a 1-byte name length, the name, a 4-byte type word, and its value as
    // stored.
    uint32_t count = c.U16(what);
    // Each parameter takes at least 6 bytes.
    c.Need(static_cast<uint64_t>(count) * 6, what);
    // Need above has already bounded count by the bytes left, so reserve cannot ask for more than
    // the file could hold.
    std::vector<TPacketParam> params;
    params.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TPacketParam p;
        uint32_t len = c.U8(what);
        p.Name = std::string(c.Bytes(len, what));
        p.Type = c.U32(what);
        p.Value = std::string(c.Value(p.Type, what));
        params.push_back(std::move(p));
    }
    return params;
}

std::string DecodeValue(const TPacketField& f, std::string_view raw)
{
    if (IsAnsi(f.Type)) {
        std::string_view v = raw;
        // The raw bytes of a length-prefixed value include the prefix, which is skipped here.
        // Fixed-width texts are padded with NUL bytes, which are stripped.
        if (f.Type & kPacketVarLen) v.remove_prefix(std::min<size_t>(PacketTypeSize(f.Type), v.size()));
        while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
        return std::string(v);
    }
    if (IsInteger(f.Type)) {
        TPacketParam tmp;
        tmp.Type = f.Type;
        tmp.Value = std::string(raw);
        return ParamText(tmp);
    }
    const TValueKind kind = KindOf(f.Type);
    if (kind == TValueKind::Unicode) {
        std::string_view v = raw.substr(std::min<size_t>(PacketTypeSize(f.Type), raw.size()));
        QString text;
        text.reserve(static_cast<qsizetype>(v.size() / 2));
        // Reads UTF-16 little-endian code units; a trailing odd byte is dropped, and the text is
        // held as UTF-8.
        for (size_t i = 0; i + 1 < v.size(); i += 2) text.append(QChar(static_cast<char16_t>(GetLE(v, i, 2))));
        while (!text.isEmpty() && text.back() == QChar(0)) text.chop(1);
        return text.toUtf8().toStdString();
    }
    if (kind != TValueKind::None) return OtherValueText(kind, raw);
    return std::string(raw);  // kept as stored
}

TPacketTable ParseBinary(std::string_view data, const std::string& file)
{
    Cursor c(data, file);
    // The header is 24 bytes: magic, major, minor, header size, field count, row count, flags and
    // first-row offset, in that order.
    uint32_t magic = c.U32("header");
    if (magic != kMagic && magic != kOldMagic) Damaged(file, "not a datapacket (bad magic)");
    auto meta = std::make_shared<TPacketMeta>();
    meta->Major = static_cast<uint16_t>(c.U16("header"));
    meta->Minor = static_cast<uint16_t>(c.U16("header"));
    if (meta->Major > 3) Damaged(file, "unsupported packet version " + std::to_string(meta->Major));
    uint32_t headerSize = c.U32("header");
    uint32_t fieldCount = c.U16("header");
    uint32_t rowCount = c.U32("header");
    uint32_t flags = c.U32("header");
    uint32_t firstRow = c.U16("header");
    if (headerSize < kHeaderSize) Damaged(file, "header size too small");
    // Flag bit 1 must be set and bit 0x8000 must be clear. Bit 2 says that firstRow holds the
    // offset of the rows; without it, the rows follow the table parameters directly.
    if (!(flags & 1)) Damaged(file, "no field descriptors");
    if (flags & 0x8000) Damaged(file, "rows in XML form are not supported");
    if (fieldCount == 0) Damaged(file, "no fields");
    c.Seek(headerSize, "metadata");
    // Each descriptor takes at least 9 bytes.
    c.Need(static_cast<uint64_t>(fieldCount) * 9, "field descriptors");
    meta->Fields.reserve(fieldCount);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        TPacketField f;
        uint32_t len = c.U8("field descriptor");
        if (len == 0) Damaged(file, "empty field name");
        f.Name = std::string(c.Bytes(len, "field descriptor"));
        f.Type = c.U32("field descriptor");
        f.Attributes = static_cast<uint16_t>(c.U16("field descriptor"));
        f.Params = ReadParams(c, "field parameters");
        uint32_t size = PacketTypeSize(f.Type);
        // Refuses here, with the field's name, any type that the row loop could not step over.
        if ((f.Type & kPacketVarLen) ? (size != 1 && size != 2 && size != 4) : size == 0)
            Damaged(file, "field " + f.Name + " has a type it cannot step over");
        f.Unused = KindOf(f.Type) == TValueKind::None;
        meta->Fields.push_back(std::move(f));
    }
    std::vector<TPacketParam> params = ReadParams(c, "table parameters");
    std::vector<uint32_t> log;
    // The change log is used only to resolve rows and is not kept among the parameters, because
    // the rows saved later are already resolved.
    for (auto& p : params) {
        if (TClientDataSet::SameText(p.Name, "CHANGE_LOG"))
            log = ArrayValues(p);
        else
            meta->Params.push_back(std::move(p));
    }
    if (flags & 2) {
        if (firstRow < c.Pos()) Damaged(file, "first row inside the metadata");
        c.Seek(firstRow, "first row");
    }
    // Two flag bits per field, four fields per byte, so 5 fields need 2 bytes.
    const size_t flagBytes = (fieldCount + 3) / 4;
    // Each row takes its status byte and its null flags.
    if (static_cast<uint64_t>(rowCount) * (1 + flagBytes) > c.Left()) Damaged(file, "row count past the end");
    CheckValueCount(file, rowCount, fieldCount);
    std::vector<RawRow> rows;
    rows.reserve(rowCount);
    for (uint32_t r = 0; r < rowCount; ++r) {
        RawRow row;
        row.status = c.U8("row");
        std::string_view nulls = c.Bytes(flagBytes, "row");
        row.values.resize(fieldCount);
        row.flags.resize(fieldCount);
        for (uint32_t f = 0; f < fieldCount; ++f) {
            // Field f's bits lie at byte f / 4, shifted by (f % 4) × 2; field 5 uses bits 2 and 3
            // of byte 1. Flags 1 and 3 both mean null, and only flag 0 has a stored value.
            uint8_t flag = (static_cast<unsigned char>(nulls[f / 4]) >> ((f % 4) * 2)) & 3;
            row.flags[f] = flag == 0 ? 0 : flag == 2 ? 2 : 1;
            if (flag == 0) {
                const TPacketField& fd = meta->Fields[f];
                row.values[f] = DecodeValue(fd, c.Value(fd.Type, "row value"));
            }
        }
        rows.push_back(std::move(row));
    }
    TPacketTable t;
    for (auto& f : meta->Fields) t.Defs.push_back(DefFor(f));
    t.Rows = Resolve(rows, log);
    t.NextAutoInc = NextAutoIncOf(meta->Params);
    t.Meta = std::move(meta);
    return t;
}

// ------------------------------------------------------------ XML type mapping

struct XmlType {
    const char* name;
    uint32_t type;
};
const XmlType kXmlTypes[] = {
    {"i1", 0x00010001},       {"i2", 0x00010002},       {"i4", 0x00010004},         {"i8", 0x00010008},
    {"ui1", 0x00020001},      {"ui2", 0x00020002},      {"ui4", 0x00020004},        {"ui8", 0x00020008},
    {"boolean", 0x00030002},  {"r4", 0x00040004},       {"r8", 0x00040008},         {"r10", 0x0004000A},
    {"fixed", 0x00050022},    {"fixedFMT", 0x00050022}, {"date", 0x00060004},       {"time", 0x00070004},
    {"dateTime", 0x00080008}, {"string", 0x00490001},   {"string.uni", 0x004A0002}, {"bin.hex", 0x004B0004},
};

// The XML name of a binary type word; nullptr when it has none here.
const char* KnownXmlTypeName(uint32_t type)
{
    if (type & kPacketArray) return "array";
    uint32_t base = PacketBaseType(type);
    if (base == kTypeAnsi) return "string";
    if (base == kTypeUni) return "string.uni";
    if (base == kTypeBytes) return "bin.hex";
    switch (KindOf(type)) {
    case TValueKind::Boolean: return "boolean";  // of any width
    case TValueKind::Date: return "date";
    case TValueKind::Time: return "time";
    case TValueKind::DateTime: return "dateTime";
    default: break;
    }
    for (auto& t : kXmlTypes)
        if (t.type == (type & ~(kPacketVarLen | kPacketArray))) return t.name;
    return nullptr;
}

const char* XmlTypeName(uint32_t type)
{
    const char* name = KnownXmlTypeName(type);
    // A type with no known name is written as bin.hex.
    return name ? name : "bin.hex";
}

bool IsKnownArrayParam(const std::string& name, uint32_t& type)
{
    static const char* const u16[] = {"DEFAULT_ORDER", "PRIMARY_KEY", "UNIQUE_KEY"};
    for (auto* n : u16)
        if (TClientDataSet::SameText(name, n)) {
            type = kParamU16Array;
            return true;
        }
    if (TClientDataSet::SameText(name, "CHANGE_LOG") || TClientDataSet::SameText(name, "MD_FIELDLINKS")) {
        type = kParamU32Array;
        return true;
    }
    return false;
}

bool IsKnownIntParam(const std::string& name)
{
    return TClientDataSet::SameText(name, "LCID") || TClientDataSet::SameText(name, "AUTOINCVALUE") ||
           TClientDataSet::SameText(name, "DATASET_DELTA");
}

// The array parameters named here become arrays. Parsing stops at the first token that is not a
// number, so "1 3" gives a count of 2 followed by both values at the element width.
TPacketParam ParamFromXml(const std::string& name, const std::string& text)
{
    uint32_t arrayType = 0;
    if (IsKnownArrayParam(name, arrayType)) {
        TPacketParam p;
        p.Name = name;
        p.Type = arrayType;
        std::vector<uint64_t> values;
        const char* s = text.data();
        const char* end = s + text.size();
        while (s < end) {
            while (s < end && *s == ' ') ++s;
            uint64_t v = 0;
            auto r = std::from_chars(s, end, v);
            if (r.ec != std::errc()) break;
            values.push_back(v);
            s = r.ptr;
        }
        PutU32(p.Value, static_cast<uint32_t>(values.size()));
        for (auto v : values) PutLE(p.Value, v, PacketTypeSize(arrayType));
        return p;
    }
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The named integer parameters become 4-byte integers only when the whole text is a number
    // within 32-bit range; every other parameter is kept as a string.
    if (IsKnownIntParam(name) && r.ec == std::errc() && r.ptr == text.data() + text.size() &&
        v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return MakeIntParam(name, kParamI32, v);
    return MakeStringParam(name, text);
}

// Text of a parameter for an XML attribute; empty optional for types XML cannot hold.
std::optional<std::string> ParamXmlText(const TPacketParam& p)
{
    // Arrays become space-separated numbers; text, integer and boolean parameters go through
    // ParamText; other types are not written.
    if (p.Type & kPacketArray) {
        std::string out;
        for (uint32_t v : ArrayValues(p)) {
            if (!out.empty()) out.push_back(' ');
            out += std::to_string(v);
        }
        return out;
    }
    uint32_t base = PacketBaseType(p.Type);
    if (base == kTypeAnsi || IsInteger(p.Type) || base == 3) return ParamText(p);
    return std::nullopt;
}

// ------------------------------------------------------------ XML reading

std::string Attr(const QXmlStreamAttributes& a, const char* name)
{
    // Takes the first attribute whose name matches ignoring case, converted to the 8-bit code
    // page. A missing attribute gives the same "" as an empty one.
    for (auto& at : a)
        if (at.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return ToAnsi(at.value().toString());
    return {};
}

bool AttrTrue(const QXmlStreamAttributes& a, const char* name)
{
    return TClientDataSet::SameText(Attr(a, name), "true");
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes: 0 for ASCII, 1 to 3 for lead bytes, and 99 for a
        // byte that cannot start a sequence.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        // Refuses the lead bytes 0xC0 and 0xC1 and a sequence cut off by the end of the data; for
        // n = 0 the right-hand side can never be reached.
        if (n == 99 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// A value as read from the XML form, held as the field's kind holds it.
std::string XmlValue(const TPacketField& f, const QString& text)
{
    const TValueKind kind = KindOf(f.Type);
    // Unicode fields keep the full text as UTF-8; every other kind goes through the 8-bit code
    // page and then CanonicalText.
    if (kind == TValueKind::Unicode) return text.toUtf8().toStdString();
    return CanonicalText(kind, PacketTypeSize(f.Type), ToAnsi(text));
}

TPacketTable ParseXml(std::string_view raw, const std::string& file)
{
    std::string converted;
    std::string_view data = raw;
    // Without an encoding declaration the bytes should be UTF-8; files written
    // by hand in the Windows code page are read as such.
    if (!IsValidUtf8(raw)) {
        QString u = FromAnsi(raw);
        converted = u.toUtf8().toStdString();
        // Drop an encoding declaration that no longer holds.
        size_t decl = converted.find("?>");
        size_t enc = converted.find("encoding");
        // The bytes are now UTF-8, so an encoding named in the declaration is replaced with UTF-8,
        // or the reader would decode them wrongly.
        if (decl != std::string::npos && enc != std::string::npos && enc < decl) {
            size_t q1 = converted.find_first_of("\"'", enc);
            size_t q2 = q1 == std::string::npos ? q1 : converted.find(converted[q1], q1 + 1);
            if (q2 != std::string::npos && q2 < decl) converted.replace(q1 + 1, q2 - q1 - 1, "UTF-8");
        }
        data = converted;
    }
    QXmlStreamReader x(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    auto meta = std::make_shared<TPacketMeta>();
    meta->Xml = true;
    std::vector<RawRow> rows;
    std::vector<uint32_t> log;
    std::map<std::string, size_t> attrIndex;  // attrname -> field
    std::map<std::string, size_t> tagIndex;
    bool sawPacket = false, sawFields = false;
    // Elements are matched by depth: DATAPACKET 1, FIELDS and PARAMS 3, FIELD and PARAM 4, ROW 3.
    // Elements with other names or at other depths are passed over.
    int depth = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement()) {
            --depth;
            continue;
        }
        if (!x.isStartElement()) continue;
        ++depth;
        const QStringView name = x.name();
        if (depth == 1) {
            if (name != QLatin1String("DATAPACKET")) Damaged(file, "not a datapacket");
            sawPacket = true;
            std::string v = Attr(x.attributes(), "Version");
            if (!v.empty()) meta->XmlVersion = v;
        } else if (name == QLatin1String("FIELDS") && depth == 3) {
            sawFields = true;
        } else if (name == QLatin1String("FIELD") && depth == 4) {
            const auto a = x.attributes();
            TPacketField f;
            std::string attr = Attr(a, "attrname");
            // A field named by tagname holds its values in child elements of ROW rather than in
            // attributes.
            if (attr.empty()) {
                attr = Attr(a, "tagname");
                f.XmlTag = !attr.empty();
            }
            if (attr.empty()) Damaged(file, "field without a name");
            f.Name = attr;
            f.XmlFieldName = Attr(a, "fieldname");
            f.XmlFieldType = Attr(a, "fieldtype");
            std::string width = Attr(a, "WIDTH");
            f.Type = 0;
            // The fieldtype is compared exactly, and the last matching table entry wins.
            for (auto& t : kXmlTypes)
                if (f.XmlFieldType == t.name) f.Type = t.type;
            // A string of WIDTH 254 or more takes the type word 0x00490002, which FieldsFor also
            // uses for such widths.
            if (f.Type == 0x00490001) {
                int w = 0;
                std::from_chars(width.data(), width.data() + width.size(), w);
                if (w >= 254) f.Type = 0x00490002;
            }
            // Types without a value form here (memo and bytes, BCD, r10, arrays,
            // structured and SQL types) are held as their XML text, which only an
            // XML file gets back: a binary file cannot be made from this one.
            if (f.Type == 0 || KindOf(f.Type) == TValueKind::None) {
                if (f.Type == 0) f.Type = 0x004B0004;
                f.Unused = true;
            }
            if (!width.empty()) {
                int64_t w = 0;
                std::from_chars(width.data(), width.data() + width.size(), w);
                // The width is clamped to 0 to 65535, and a text that is not a number gives 0.
                f.Params.push_back(MakeIntParam("WIDTH", kParamU16, std::clamp<int64_t>(w, 0, 0xFFFF)));
            }
            for (const char* pn : {"SUBTYPE", "DECIMALS"}) {
                std::string v = Attr(a, pn);
                if (v.empty()) continue;
                int64_t n = 0;
                auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                // A numeric SUBTYPE or DECIMALS becomes a 16-bit integer; any other text, such as
                // "Autoinc", is kept as a string.
                if (r.ec == std::errc() && r.ptr == v.data() + v.size())
                    f.Params.push_back(MakeIntParam(pn, kParamU16, std::clamp<int64_t>(n, 0, 0xFFFF)));
                else
                    f.Params.push_back(MakeStringParam(pn, v));
            }
            // The same four attribute bits that EncodeXmlPacket writes back.
            if (AttrTrue(a, "hidden")) f.Attributes |= 1;
            if (AttrTrue(a, "readonly")) f.Attributes |= 2;
            if (AttrTrue(a, "required")) f.Attributes |= 4;
            if (AttrTrue(a, "linkfield")) f.Attributes |= 8;
            (f.XmlTag ? tagIndex : attrIndex)[attr] = meta->Fields.size();
            meta->Fields.push_back(std::move(f));
            x.skipCurrentElement();  // nested field lists of structured types
            // skipCurrentElement consumes the end tag, which the loop would otherwise have
            // counted.
            --depth;
        } else if (name == QLatin1String("PARAMS") && depth == 3) {
            // Each attribute of PARAMS is one table parameter.
            for (auto& at : x.attributes()) {
                std::string pn = ToAnsi(at.name().toString());
                std::string pv = ToAnsi(at.value().toString());
                TPacketParam p = ParamFromXml(pn, pv);
                if (TClientDataSet::SameText(pn, "CHANGE_LOG"))
                    log = ArrayValues(p);
                else
                    meta->Params.push_back(std::move(p));
            }
        } else if (name == QLatin1String("PARAM") && depth == 4) {
            const auto a = x.attributes();
            // PARAM children are kept as strings marked XmlChild, so EncodeXmlPacket writes them
            // back as children with their Type and Roundtrip.
            TPacketParam p = MakeStringParam(Attr(a, "Name"), Attr(a, "Value"));
            p.XmlChild = true;
            p.XmlType = Attr(a, "Type");
            p.XmlRoundtrip = Attr(a, "Roundtrip");
            if (!p.Name.empty()) meta->Params.push_back(std::move(p));
            x.skipCurrentElement();
            --depth;
        } else if (name == QLatin1String("ROW") && depth == 3) {
            if (!sawFields || meta->Fields.empty()) Damaged(file, "rows before the field list");
            // Checked before each row is added, so reading stops as soon as the limit is passed.
            CheckValueCount(file, rows.size() + 1, meta->Fields.size());
            const auto a = x.attributes();
            RawRow row;
            row.values.resize(meta->Fields.size());
            // Every field starts out null, and only the attributes or child tags present set a
            // value.
            row.flags.assign(meta->Fields.size(), 1);
            std::string state = Attr(a, "RowState");
            uint32_t st = 0;
            // An unreadable RowState leaves the status 0.
            std::from_chars(state.data(), state.data() + state.size(), st);
            row.status = st;
            for (auto& at : a) {
                auto it = attrIndex.find(ToAnsi(at.name().toString()));
                if (it == attrIndex.end()) continue;
                row.values[it->second] = XmlValue(meta->Fields[it->second], at.value().toString());
                row.flags[it->second] = 0;
            }
            // Child elements of tag fields; nested rows are stepped over.
            while (x.readNextStartElement()) {
                auto it = tagIndex.find(ToAnsi(x.name().toString()));
                if (it == tagIndex.end()) {
                    x.skipCurrentElement();
                    continue;
                }
                QString text = x.readElementText(QXmlStreamReader::SkipChildElements);
                row.values[it->second] = XmlValue(meta->Fields[it->second], text);
                row.flags[it->second] = 0;
            }
            // The ROW's end tag was consumed above, out of the main loop's sight.
            --depth;
            // A modified row omits what it did not change.
            if (st & 8)
                for (auto& fl : row.flags)
                    if (fl == 1) fl = 2;
            rows.push_back(std::move(row));
        }
    }
    if (x.hasError()) Damaged(file, "XML error: " + x.errorString().toStdString());
    if (!sawPacket || meta->Fields.empty()) Damaged(file, "no field list");
    TPacketTable t;
    for (auto& f : meta->Fields) t.Defs.push_back(DefFor(f));
    t.Rows = Resolve(rows, log);
    t.NextAutoInc = NextAutoIncOf(meta->Params);
    t.Meta = std::move(meta);
    return t;
}

bool LooksLikeXml(std::string_view d)
{
    // A UTF-8 byte order mark and ASCII white space are skipped; anything else is read as binary.
    if (d.substr(0, 3) == "\xEF\xBB\xBF") d.remove_prefix(3);
    size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
    d.remove_prefix(i);
    return d.substr(0, 5) == "<?xml" || d.substr(0, 11) == "<DATAPACKET";
}

// ------------------------------------------------------------ writing

// Field descriptors for writing: as read, or made from the dataset's fields.
std::vector<TPacketField> FieldsFor(const TPacketTable& t, bool& fromMeta)
{
    // The descriptors as read are reused only when their count matches Defs; otherwise they are
    // rebuilt from Defs.
    fromMeta = t.Meta && t.Meta->Fields.size() == t.Defs.size();
    if (fromMeta) return t.Meta->Fields;
    std::vector<TPacketField> out;
    for (auto& d : t.Defs) {
        TPacketField f;
        f.Name = d.Name;
        switch (d.DataType) {
        case TFieldType::String: {
            // Widths are clamped to 1 to 65535; 254 and more take the type word with the wider
            // length prefix, as ParseXml does.
            int width = std::clamp(d.Size, 1, 0xFFFF);
            f.Type = width >= 254 ? 0x00490002 : 0x00490001;
            f.Params.push_back(MakeIntParam("WIDTH", kParamU16, width));
            break;
        }
        case TFieldType::AutoInc:
            f.Type = 0x00010004;
            // DefFor reads this SUBTYPE back as AutoInc.
            f.Params.push_back(MakeStringParam("SUBTYPE", "Autoinc"));
            break;
        case TFieldType::Integer: f.Type = 0x00010004; break;
        case TFieldType::Other:
            f.Type = 0x004B0004;
            f.Unused = true;
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<TPacketParam> TableParams(const TPacketTable& t)
{
    // Starts from the parameters as read, without the change log, or from LCID 1033 alone for a
    // new table.
    std::vector<TPacketParam> params = t.Meta ? t.Meta->Params : std::vector{MakeIntParam("LCID", kParamI32, 1033)};
    if (t.NextAutoInc <= 0) return params;
    // A reader of the file hands out AUTOINCVALUE next: it must follow every row added.
    const int64_t next = std::min<int64_t>(t.NextAutoInc, std::numeric_limits<int32_t>::max());
    for (auto& p : params)
        if (TClientDataSet::SameText(p.Name, "AUTOINCVALUE")) {
            // An existing AUTOINCVALUE keeps its own type when it is an integer or a
            // length-prefixed text, and otherwise becomes a 4-byte integer. The XML markers are
            // kept so that it is written back where it was read.
            TPacketParam updated = IsInteger(p.Type) ? MakeIntParam(p.Name, p.Type, next)
                                   : IsAnsi(p.Type) && (p.Type & kPacketVarLen)
                                       ? MakeStringParam(p.Name, std::to_string(next))
                                       : MakeIntParam(p.Name, kParamI32, next);
            updated.XmlChild = p.XmlChild;
            updated.XmlType = p.XmlType;
            updated.XmlRoundtrip = p.XmlRoundtrip;
            p = std::move(updated);
            return params;
        }
    const bool hasAutoInc =
        std::any_of(t.Defs.begin(), t.Defs.end(), [](const TFieldDef& d) { return d.DataType == TFieldType::AutoInc; });
    // A loaded file without one gets it once keys have been handed out, so no key
    // of a row added and deleted is handed out again by another program.
    if (hasAutoInc && (!t.Meta || t.AutoIncHandedOut)) params.push_back(MakeIntParam("AUTOINCVALUE", kParamI32, next));
    return params;
}

void WriteParams(std::string& s, const std::vector<TPacketParam>& params)
{
    // At most 65535 parameters are written, with names cut to 255 bytes. Values go out as held, so
    // they must already carry their own prefix or count.
    PutU16(s, static_cast<uint32_t>(std::min<size_t>(params.size(), 0xFFFF)));
    for (size_t i = 0; i < params.size() && i < 0xFFFF; ++i) {
        const auto& p = params[i];
        std::string name = p.Name.substr(0, 255);
        PutU8(s, static_cast<uint32_t>(name.size()));
        s += name;
        PutU32(s, p.Type);
        s += p.Value;
    }
}

// A field of a type without a value form here holds its values in the form they
// were read in: raw bytes from a binary file, the text of an XML one. Saving them
// in the other form would drop or garble them, so that save is refused.
void CheckFormCarriesFields(const TPacketTable& t, const std::vector<TPacketField>& fields, bool fromMeta, bool toXml)
{
    // Saving into the form the table was read in puts every raw value back as it came.
    if (fromMeta && t.Meta->Xml == toXml) return;
    for (const TPacketField& f : fields) {
        if (!f.Unused) continue;
        const std::string name = f.XmlFieldName.empty() ? f.Name : f.XmlFieldName;
        std::string type = f.XmlFieldType;
        if (type.empty()) {
            const char* known = KnownXmlTypeName(f.Type);
            char word[24];
            // Without an XML type name, the type word is shown in hexadecimal.
            std::snprintf(word, sizeof word, "type 0x%08X", static_cast<unsigned>(f.Type));
            type = known ? known : word;
        }
        std::string what = "Field " + name + " (" + type + ") has no " + (toXml ? "XML" : "binary") +
                           " form here: its values would be lost";
        if (fromMeta)
            what += std::string("; keep the table in the ") + (toXml ? "binary" : "XML") + " form it was read in";
        throw EPacketFormError(what);
    }
}

// Encodes one value; false when it is to be written null.
bool EncodeValue(const TPacketField& f, const std::string& v, std::string& out)
{
    // Empty text always means null.
    if (v.empty()) return false;
    if (IsAnsi(f.Type)) {
        uint32_t size = PacketTypeSize(f.Type);
        if (f.Type & kPacketVarLen) {
            // The text is cut to what its prefix can count: 255 bytes for a 1-byte prefix.
            uint64_t max = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFu;
            std::string t = v.substr(0, static_cast<size_t>(std::min<uint64_t>(max, v.size())));
            PutLE(out, t.size(), size);
            out += t;
        } else {
            // A fixed-width text is cut or padded with NUL bytes to exactly its size.
            std::string t = v.substr(0, size);
            t.resize(size, '\0');
            out += t;
        }
        return true;
    }
    if (IsInteger(f.Type)) {
        int64_t n = 0;
        uint64_t u = 0;
        bool ok = PacketBaseType(f.Type) == 1 ? std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc()
                                              : std::from_chars(v.data(), v.data() + v.size(), u).ec == std::errc();
        if (!ok) return false;
        // A number wider than the field keeps only its low bytes.
        PutLE(out, PacketBaseType(f.Type) == 1 ? static_cast<uint64_t>(n) : u, PacketTypeSize(f.Type));
        return true;
    }
    const TValueKind kind = KindOf(f.Type);
    if (kind == TValueKind::Unicode) {
        const QString text = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
        const uint32_t prefix = PacketTypeSize(f.Type);
        // The byte count is capped at an even number, so no code unit is split: a 1-byte prefix
        // holds at most 127 code units.
        const uint64_t max = prefix == 1 ? 0xFE : prefix == 2 ? 0xFFFE : 0xFFFFFFFEu;  // whole characters
        const uint64_t bytes = std::min<uint64_t>(max, static_cast<uint64_t>(text.size()) * 2);
        PutLE(out, bytes, prefix);
        for (qsizetype i = 0; i < static_cast<qsizetype>(bytes / 2); ++i) PutU16(out, text[i].unicode());
        return true;
    }
    if (kind != TValueKind::None) return EncodeOtherValue(kind, PacketTypeSize(f.Type), v, out);
    // Raw bytes are written as held; EncodeBinaryPacket lets this happen only for tables read from
    // a binary file.
    out += v;
    return true;
}

}  // namespace

std::string PacketFieldTypeName(const TPacketField& field)
{
    // Prefers the fieldtype as read from XML, and otherwise names the type word.
    return field.XmlFieldType.empty() ? XmlTypeName(field.Type) : field.XmlFieldType;
}

int PacketFieldWidth(const TPacketField& field)
{
    const TPacketParam* w = FindParam(field.Params, "WIDTH");
    // Gives 0 when there is no WIDTH or its text is not a number.
    if (!w) return 0;
    const std::string text = ParamText(*w);
    int v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string PacketFullPath(const std::string& path)
{
    // The path is converted through the local 8-bit encoding both ways.
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

TPacketTable ParseDataPacket(std::string_view data, const std::string& fileName)
{
    if (LooksLikeXml(data)) return ParseXml(data, fileName);
    return ParseBinary(data, fileName);
}

TPacketTable ReadDataPacketFile(const std::string& path)
{
    std::string full = PacketFullPath(path);
    QFile f(QString::fromLocal8Bit(path.c_str()));
    // A directory or an unopenable path is reported with its full path.
    if (QFileInfo(f).isDir() || !f.open(QIODevice::ReadOnly)) throw EFOpenError("Cannot open file " + full);
    // The size is checked before readAll, so an oversized file is never loaded.
    if (f.size() > kMaxFileSize) Damaged(full, "file too large");
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw EFOpenError("Cannot open file " + full);
    return ParseDataPacket(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), full);
}

std::string EncodeBinaryPacket(const TPacketTable& t)
{
    bool fromMeta = false;
    std::vector<TPacketField> fields = FieldsFor(t, fromMeta);
    CheckFormCarriesFields(t, fields, fromMeta, false);
    // Raw bytes of Unused fields may be written only when the table came from a binary file;
    // otherwise those fields are written as null.
    const bool rawOk = fromMeta && !t.Meta->Xml;
    std::string meta;
    bool newer = false;
    for (auto& f : fields) {
        std::string name = f.Name.substr(0, 255);
        PutU8(meta, static_cast<uint32_t>(name.size()));
        meta += name;
        PutU32(meta, f.Type);
        PutU16(meta, f.Attributes);
        WriteParams(meta, f.Params);
        // Any base type above 11 makes a new table version 2 instead of 1.
        newer |= PacketBaseType(f.Type) > 11;
    }
    WriteParams(meta, TableParams(t));

    const size_t n = fields.size();
    const size_t flagBytes = (n + 3) / 4;
    std::string rows;
    for (auto& r : t.Rows) {
        // Every row is written with status 0, since the rows are already resolved.
        PutU8(rows, 0);
        size_t flagsAt = rows.size();
        rows.append(flagBytes, '\0');
        for (size_t i = 0; i < n; ++i) {
            // Raw values of unused types only go back into the form they came from.
            bool has = i < r.size() && !(fields[i].Unused && !rawOk) && EncodeValue(fields[i], r[i], rows);
            // Null sets flag 1, the low bit of the field's two bits.
            if (!has) rows[flagsAt + i / 4] = static_cast<char>(rows[flagsAt + i / 4] | (1 << ((i % 4) * 2)));
        }
    }
    std::string out;
    uint16_t major = fromMeta && !t.Meta->Xml ? t.Meta->Major : static_cast<uint16_t>(newer ? 2 : 1);
    uint16_t minor = fromMeta && !t.Meta->Xml ? t.Meta->Minor : 0;
    uint64_t firstRow = kHeaderSize + meta.size();
    // The header's first-row offset has 16 bits. When the metadata is longer, flag bit 2 is left
    // off and readers find the rows right after the table parameters.
    bool offsetFits = firstRow <= 0xFFFF;
    PutU32(out, kMagic);
    PutU16(out, major);
    PutU16(out, minor);
    PutU32(out, kHeaderSize);
    PutU16(out, static_cast<uint32_t>(n));
    PutU32(out, static_cast<uint32_t>(t.Rows.size()));
    PutU32(out, offsetFits ? 3 : 1);
    PutU16(out, offsetFits ? static_cast<uint32_t>(firstRow) : 0);
    out += meta;
    out += rows;
    return out;
}

namespace {

std::string XmlEscapeText(const QString& text)
{
    std::string out;
    // By code point: a character beyond the 16-bit range is one reference, not two halves.
    for (char32_t c : text.toUcs4()) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 cannot hold other control characters, even escaped: they are left out.
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) break;
            // Tab, newline, carriage return and every non-ASCII character become numeric
            // references, so é is written as "&#233;".
            if (c < 0x20 || c >= 0x7F)
                out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
            else
                out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The 8-bit text is converted to Unicode first.
std::string XmlEscape(const std::string& ansi) { return XmlEscapeText(FromAnsi(ansi)); }

// A row value for the XML form.
std::string XmlValueText(const TPacketField& f, const std::string& v)
{
    // Unicode values are held as UTF-8; all other values are 8-bit text.
    if (KindOf(f.Type) == TValueKind::Unicode)
        return XmlEscapeText(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())));
    return XmlEscape(v);
}

std::string XmlName(const std::string& name)
{
    std::string out = name.empty() ? std::string("_") : name;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // A character that may not stand at its place becomes '_': "1 Name" gives "__Name", and an
        // empty name gives "_".
        bool ok = std::isalpha(c) || c == '_' || (i > 0 && (std::isdigit(c) || c == '-' || c == '.'));
        if (!ok) out[i] = '_';
    }
    return out;
}

}  // namespace

std::string EncodeXmlPacket(const TPacketTable& t)
{
    bool fromMeta = false;
    std::vector<TPacketField> fields = FieldsFor(t, fromMeta);
    CheckFormCarriesFields(t, fields, fromMeta, true);
    std::string out = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"";
    out += XmlEscape(t.Meta ? t.Meta->XmlVersion : std::string("2.0"));
    out += "\"><METADATA><FIELDS>";
    std::vector<std::string> attrNames;
    // Attribute names must differ from each other and from RowState.
    std::set<std::string> used{"RowState"};
    for (auto& f : fields) {
        std::string an = XmlName(f.Name);
        // Clashing names get a suffix: fields "A B" and "A_B" become "A_B" and "A_B_2".
        for (int k = 2; used.count(an); ++k) an = XmlName(f.Name) + "_" + std::to_string(k);
        used.insert(an);
        // The true name goes in fieldname when it was read from XML or when XmlName had to change
        // it.
        std::string original = !f.XmlFieldName.empty() ? f.XmlFieldName : (an != f.Name ? f.Name : std::string());
        attrNames.push_back(an);
        out += "<FIELD ";
        out += f.XmlTag ? "tagname=\"" : "attrname=\"";
        out += XmlEscape(an) + "\"";
        if (!original.empty()) out += " fieldname=\"" + XmlEscape(original) + "\"";
        std::string ft = !f.XmlFieldType.empty() ? f.XmlFieldType : XmlTypeName(f.Type);
        out += " fieldtype=\"" + XmlEscape(ft) + "\"";
        for (const char* pn : {"WIDTH", "SUBTYPE", "DECIMALS"})
            if (const TPacketParam* p = FindParam(f.Params, pn)) {
                auto text = ParamXmlText(*p);
                if (text) out += std::string(" ") + pn + "=\"" + XmlEscape(*text) + "\"";
            }
        if (f.Attributes & 4) out += " required=\"true\"";
        if (f.Attributes & 2) out += " readonly=\"true\"";
        if (f.Attributes & 1) out += " hidden=\"true\"";
        if (f.Attributes & 8) out += " linkfield=\"true\"";
        out += "/>";
    }
    out += "</FIELDS><PARAMS";
    std::string children;
    std::set<std::string> usedParams;
    for (auto& p : TableParams(t)) {
        auto text = ParamXmlText(p);
        if (!text) continue;
        if (p.XmlChild) {
            children += "<PARAM Name=\"" + XmlEscape(p.Name) + "\" Value=\"" + XmlEscape(*text) + "\"";
            if (!p.XmlType.empty()) children += " Type=\"" + XmlEscape(p.XmlType) + "\"";
            if (!p.XmlRoundtrip.empty()) children += " Roundtrip=\"" + XmlEscape(p.XmlRoundtrip) + "\"";
            children += "/>";
        } else if (usedParams.insert(XmlName(p.Name)).second) {
            out += " " + XmlName(p.Name) + "=\"" + XmlEscape(*text) + "\"";
        }
    }
    out += children.empty() ? "/>" : ">" + children + "</PARAMS>";
    out += "</METADATA><ROWDATA>";
    for (auto& r : t.Rows) {
        out += "<ROW";
        std::string tags;
        for (size_t i = 0; i < fields.size() && i < r.size(); ++i) {
            const std::string& v = r[i];
            // Empty values are omitted, which ParseXml reads back as null.
            if (v.empty()) continue;
            // A value of a type without a value form gets here only from an XML file: its own text.
            if (fields[i].XmlTag)
                tags += "<" + attrNames[i] + ">" + XmlValueText(fields[i], v) + "</" + attrNames[i] + ">";
            else
                out += " " + attrNames[i] + "=\"" + XmlValueText(fields[i], v) + "\"";
        }
        out += tags.empty() ? "/>" : ">" + tags + "</ROW>";
    }
    out += "</ROWDATA></DATAPACKET>\r\n";
    return out;
}

void WriteDataPacketFile(const std::string& path, const TPacketTable& table)
{
    std::string full = PacketFullPath(path);
    // Only a ".xml" suffix, as SameText matches it, selects XML; every other name is written in
    // binary form.
    bool xml = path.size() >= 4 && TClientDataSet::SameText(path.substr(path.size() - 4), ".xml");
    std::string bytes;
    try {
        bytes = xml ? EncodeXmlPacket(table) : EncodeBinaryPacket(table);
    } catch (const EPacketFormError& e) {
        // The message gains the full path of the file that could not be saved.
        throw EPacketFormError("Cannot save " + full + ": " + e.what());
    }
    std::string reason;
    // After the packet a reader stops at its row count, and XML allows white space.
    const std::string filler = xml ? std::string("\n") : std::string(1, '\0');
    if (!SaveFileContents(path, bytes, &reason, filler))
        throw EFOpenError("Cannot create file " + full + ". " + reason);
}
