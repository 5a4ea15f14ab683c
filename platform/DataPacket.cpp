#include "platform/DataPacket.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <charconv>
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
constexpr qint64 kMaxFileSize = 1024LL * 1024 * 1024;

constexpr uint32_t kParamU16 = 0x00020002;
constexpr uint32_t kParamI32 = 0x00010004;
constexpr uint32_t kParamU16Array = 0x00820002;
constexpr uint32_t kParamU32Array = 0x00820004;
constexpr uint32_t kParamString = 0x00490002;  // ANSI text, 2-byte length prefix

[[noreturn]] void Damaged(const std::string& file, const std::string& what) {
    throw EDataPacketError("Table file " + file + " is damaged: " + what);
}

// Every row holds a value for every field, even an empty one, so a few bytes
// of input can stand for many values. Far beyond any real table.
constexpr uint64_t kMaxValues = 1u << 22;

void CheckValueCount(const std::string& file, uint64_t rows, uint64_t fields) {
    if (rows * fields > kMaxValues)
        throw EDataPacketError("Table file " + file + " is too large: more than " + std::to_string(kMaxValues) +
                               " values");
}

// ------------------------------------------------------------ little-endian helpers

void PutU8(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
void PutU16(std::string& s, uint32_t v) {
    PutU8(s, v);
    PutU8(s, v >> 8);
}
void PutU32(std::string& s, uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}
void PutLE(std::string& s, uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) PutU8(s, static_cast<uint32_t>(v >> (8 * i)));
}
uint64_t GetLE(std::string_view s, size_t pos, unsigned size) {
    uint64_t v = 0;
    for (unsigned i = 0; i < size && pos + i < s.size(); ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    return v;
}

// Bounds-checked cursor over the packet.
class Cursor {
public:
    Cursor(std::string_view data, const std::string& file) : d_(data), file_(file) {}
    size_t Pos() const { return pos_; }
    size_t Left() const { return d_.size() - pos_; }
    void Seek(size_t pos, const char* what) {
        if (pos > d_.size()) Damaged(file_, std::string(what) + " past the end");
        pos_ = pos;
    }
    void Need(uint64_t n, const char* what) const {
        if (n > Left()) Damaged(file_, std::string(what) + " past the end");
    }
    uint32_t U8(const char* what) { return static_cast<uint32_t>(Get(1, what)); }
    uint32_t U16(const char* what) { return static_cast<uint32_t>(Get(2, what)); }
    uint32_t U32(const char* what) { return static_cast<uint32_t>(Get(4, what)); }
    std::string_view Bytes(uint64_t n, const char* what) {
        Need(n, what);
        std::string_view v = d_.substr(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return v;
    }
    // Steps over one value of the given type; returns its bytes as stored.
    std::string_view Value(uint32_t type, const char* what) {
        size_t start = pos_;
        StepValue(type, what);
        return d_.substr(start, pos_ - start);
    }
    const std::string& File() const { return file_; }

private:
    uint64_t Get(unsigned n, const char* what) {
        Need(n, what);
        uint64_t v = GetLE(d_, pos_, n);
        pos_ += n;
        return v;
    }
    void StepOne(uint32_t type, const char* what) {
        uint32_t size = PacketTypeSize(type);
        if (type & kPacketVarLen) {
            if (size != 1 && size != 2 && size != 4) Damaged(file_, std::string(what) + " has a length prefix it cannot step over");
            uint64_t len = Get(size, what);
            Bytes(len, what);
        } else {
            if (size == 0) Damaged(file_, std::string(what) + " has a type it cannot step over");
            Bytes(size, what);
        }
    }
    void StepValue(uint32_t type, const char* what) {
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

    std::string_view d_;
    const std::string& file_;
    size_t pos_ = 0;
};

// ------------------------------------------------------------ Windows-1252 <-> Unicode

const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromAnsi(std::string_view s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        out.append(c >= 0x80 && c < 0xA0 ? QChar(kCp1252High[c - 0x80]) : QChar(c));
    }
    return out;
}

std::string ToAnsi(const QString& s) {
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    for (QChar qc : s) {
        char16_t c = qc.unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        auto it = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
        out.push_back(it != std::end(kCp1252High) ? static_cast<char>(0x80 + (it - std::begin(kCp1252High))) : '?');
    }
    return out;
}

// ------------------------------------------------------------ field kinds

bool IsAnsi(uint32_t type) { return PacketBaseType(type) == kTypeAnsi && !(type & kPacketArray); }
bool IsInteger(uint32_t type) {
    uint32_t base = PacketBaseType(type), size = PacketTypeSize(type);
    return (base == 1 || base == 2) && !(type & (kPacketArray | kPacketVarLen)) &&
           (size == 1 || size == 2 || size == 4 || size == 8);
}

std::string ParamText(const TPacketParam& p) {
    uint32_t size = PacketTypeSize(p.Type);
    if (p.Type & kPacketArray) return {};
    if (p.Type & kPacketVarLen) {
        if (p.Value.size() < size) return {};
        std::string v = p.Value.substr(size);
        while (!v.empty() && v.back() == '\0') v.pop_back();
        return v;
    }
    if (IsInteger(p.Type)) {
        uint64_t raw = GetLE(p.Value, 0, size);
        if (PacketBaseType(p.Type) == 1 && size < 8 && (raw >> (8 * size - 1)) & 1) raw |= ~0ULL << (8 * size);
        return PacketBaseType(p.Type) == 1 ? std::to_string(static_cast<int64_t>(raw)) : std::to_string(raw);
    }
    if (PacketBaseType(p.Type) == 3) return GetLE(p.Value, 0, size) ? "TRUE" : "FALSE";
    return {};
}

const TPacketParam* FindParam(const std::vector<TPacketParam>& params, const char* name) {
    for (auto& p : params)
        if (TClientDataSet::SameText(p.Name, name)) return &p;
    return nullptr;
}

TPacketParam MakeIntParam(const std::string& name, uint32_t type, int64_t v) {
    TPacketParam p;
    p.Name = name;
    p.Type = type;
    PutLE(p.Value, static_cast<uint64_t>(v), PacketTypeSize(type));
    return p;
}

TPacketParam MakeStringParam(const std::string& name, const std::string& text) {
    TPacketParam p;
    p.Name = name;
    p.Type = kParamString;
    std::string t = text.substr(0, 0xFFFF);
    PutU16(p.Value, static_cast<uint32_t>(t.size()));
    p.Value += t;
    return p;
}

TFieldDef DefFor(const TPacketField& f) {
    TFieldDef d;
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
        if (width <= 0) {
            uint32_t size = PacketTypeSize(f.Type);
            width = (f.Type & kPacketVarLen) ? (size == 1 ? 255 : 65535) : size;
        }
        d.Size = static_cast<int>(std::min<int64_t>(width, 65535));
    } else if (IsInteger(f.Type)) {
        d.DataType = sub && TClientDataSet::SameText(ParamText(*sub), "Autoinc") ? TFieldType::AutoInc
                                                                                 : TFieldType::Integer;
    } else {
        d.DataType = TFieldType::Other;
    }
    return d;
}

// ------------------------------------------------------------ change log

struct RawRow {
    uint32_t status = 0;
    std::vector<std::string> values;
    std::vector<uint8_t> flags;  // 0 value, 1 null, 2 not changed
};

// Resolves the change log into the current rows, in file order.
std::vector<std::vector<std::string>> Resolve(std::vector<RawRow>& rows, const std::vector<uint32_t>& log) {
    const size_t n = rows.size();
    std::vector<uint32_t> prev(n, 0);  // 1-based record number of the previous version
    for (size_t i = 0; i + 2 < log.size(); i += 3) {
        uint32_t rec = log[i], before = log[i + 1];
        if (rec >= 1 && rec <= n && before <= n && before != rec) prev[rec - 1] = before;
    }
    // Fill "not changed" values from the previous version, following each chain
    // once (cycles cut) so the work stays linear.
    std::vector<uint8_t> done(n, 0);  // 0 todo, 1 on the current chain, 2 done
    for (size_t start = 0; start < n; ++start) {
        std::vector<size_t> chain;
        size_t i = start;
        while (!done[i]) {
            done[i] = 1;
            chain.push_back(i);
            if (!prev[i]) break;
            i = prev[i] - 1;
        }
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

std::vector<uint32_t> ArrayValues(const TPacketParam& p) {
    std::vector<uint32_t> out;
    if (!(p.Type & kPacketArray) || (p.Type & kPacketVarLen)) return out;
    uint32_t size = PacketTypeSize(p.Type);
    if (size == 0 || size > 8 || p.Value.size() < 4) return out;
    uint64_t count = GetLE(p.Value, 0, 4);
    for (uint64_t i = 0; i < count && 4 + (i + 1) * size <= p.Value.size(); ++i)
        out.push_back(static_cast<uint32_t>(GetLE(p.Value, 4 + i * size, size)));
    return out;
}

// ------------------------------------------------------------ binary reading

std::vector<TPacketParam> ReadParams(Cursor& c, const char* what) {
    uint32_t count = c.U16(what);
    // Each parameter takes at least 6 bytes.
    c.Need(static_cast<uint64_t>(count) * 6, what);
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

std::string DecodeValue(const TPacketField& f, std::string_view raw) {
    if (IsAnsi(f.Type)) {
        std::string_view v = raw;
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
    return std::string(raw);  // kept as stored
}

TPacketTable ParseBinary(std::string_view data, const std::string& file) {
    Cursor c(data, file);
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
        if ((f.Type & kPacketVarLen) ? (size != 1 && size != 2 && size != 4) : size == 0)
            Damaged(file, "field " + f.Name + " has a type it cannot step over");
        f.Unused = !IsAnsi(f.Type) && !IsInteger(f.Type);
        meta->Fields.push_back(std::move(f));
    }
    std::vector<TPacketParam> params = ReadParams(c, "table parameters");
    std::vector<uint32_t> log;
    for (auto& p : params) {
        if (TClientDataSet::SameText(p.Name, "CHANGE_LOG")) log = ArrayValues(p);
        else meta->Params.push_back(std::move(p));
    }
    if (flags & 2) {
        if (firstRow < c.Pos()) Damaged(file, "first row inside the metadata");
        c.Seek(firstRow, "first row");
    }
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
    t.Meta = std::move(meta);
    return t;
}

// ------------------------------------------------------------ XML type mapping

struct XmlType {
    const char* name;
    uint32_t type;
};
const XmlType kXmlTypes[] = {
    {"i1", 0x00010001},        {"i2", 0x00010002},       {"i4", 0x00010004},      {"i8", 0x00010008},
    {"ui1", 0x00020001},       {"ui2", 0x00020002},      {"ui4", 0x00020004},     {"ui8", 0x00020008},
    {"boolean", 0x00030002},   {"r4", 0x00040004},       {"r8", 0x00040008},      {"r10", 0x0004000A},
    {"fixed", 0x00050022},     {"fixedFMT", 0x00050022}, {"date", 0x00060004},    {"time", 0x00070004},
    {"dateTime", 0x00080008},  {"string", 0x00490001},   {"string.uni", 0x004A0002},
    {"bin.hex", 0x004B0004},
};

const char* XmlTypeName(uint32_t type) {
    uint32_t base = PacketBaseType(type);
    if (base == kTypeAnsi) return "string";
    if (base == kTypeUni) return "string.uni";
    if (base == kTypeBytes) return "bin.hex";
    for (auto& t : kXmlTypes)
        if (t.type == (type & ~(kPacketVarLen | kPacketArray))) return t.name;
    return "bin.hex";
}

bool IsKnownArrayParam(const std::string& name, uint32_t& type) {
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

bool IsKnownIntParam(const std::string& name) {
    return TClientDataSet::SameText(name, "LCID") || TClientDataSet::SameText(name, "AUTOINCVALUE") ||
           TClientDataSet::SameText(name, "DATASET_DELTA");
}

TPacketParam ParamFromXml(const std::string& name, const std::string& text) {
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
    if (IsKnownIntParam(name) && r.ec == std::errc() && r.ptr == text.data() + text.size() &&
        v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return MakeIntParam(name, kParamI32, v);
    return MakeStringParam(name, text);
}

// Text of a parameter for an XML attribute; empty optional for types XML cannot hold.
std::optional<std::string> ParamXmlText(const TPacketParam& p) {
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

std::string Attr(const QXmlStreamAttributes& a, const char* name) {
    for (auto& at : a)
        if (at.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return ToAnsi(at.value().toString());
    return {};
}

bool AttrTrue(const QXmlStreamAttributes& a, const char* name) {
    return TClientDataSet::SameText(Attr(a, name), "true");
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
        if (n == 99 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

TPacketTable ParseXml(std::string_view raw, const std::string& file) {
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
            for (auto& t : kXmlTypes)
                if (f.XmlFieldType == t.name) f.Type = t.type;
            if (f.Type == 0x00490001) {
                int w = 0;
                std::from_chars(width.data(), width.data() + width.size(), w);
                if (w >= 254) f.Type = 0x00490002;
            }
            // Types this program does not use are held as their XML text; in a
            // binary file made from this one they become text fields.
            if (!IsAnsi(f.Type) && !IsInteger(f.Type)) f.Type = 0x00490002;
            if (!width.empty()) {
                int64_t w = 0;
                std::from_chars(width.data(), width.data() + width.size(), w);
                f.Params.push_back(MakeIntParam("WIDTH", kParamU16, std::clamp<int64_t>(w, 0, 0xFFFF)));
            }
            for (const char* pn : {"SUBTYPE", "DECIMALS"}) {
                std::string v = Attr(a, pn);
                if (v.empty()) continue;
                int64_t n = 0;
                auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                if (r.ec == std::errc() && r.ptr == v.data() + v.size())
                    f.Params.push_back(MakeIntParam(pn, kParamU16, std::clamp<int64_t>(n, 0, 0xFFFF)));
                else
                    f.Params.push_back(MakeStringParam(pn, v));
            }
            if (AttrTrue(a, "hidden")) f.Attributes |= 1;
            if (AttrTrue(a, "readonly")) f.Attributes |= 2;
            if (AttrTrue(a, "required")) f.Attributes |= 4;
            if (AttrTrue(a, "linkfield")) f.Attributes |= 8;
            (f.XmlTag ? tagIndex : attrIndex)[attr] = meta->Fields.size();
            meta->Fields.push_back(std::move(f));
            x.skipCurrentElement();  // nested field lists of structured types
            --depth;
        } else if (name == QLatin1String("PARAMS") && depth == 3) {
            for (auto& at : x.attributes()) {
                std::string pn = ToAnsi(at.name().toString());
                std::string pv = ToAnsi(at.value().toString());
                TPacketParam p = ParamFromXml(pn, pv);
                if (TClientDataSet::SameText(pn, "CHANGE_LOG")) log = ArrayValues(p);
                else meta->Params.push_back(std::move(p));
            }
        } else if (name == QLatin1String("PARAM") && depth == 4) {
            const auto a = x.attributes();
            TPacketParam p = MakeStringParam(Attr(a, "Name"), Attr(a, "Value"));
            p.XmlChild = true;
            p.XmlType = Attr(a, "Type");
            p.XmlRoundtrip = Attr(a, "Roundtrip");
            if (!p.Name.empty()) meta->Params.push_back(std::move(p));
            x.skipCurrentElement();
            --depth;
        } else if (name == QLatin1String("ROW") && depth == 3) {
            if (!sawFields || meta->Fields.empty()) Damaged(file, "rows before the field list");
            CheckValueCount(file, rows.size() + 1, meta->Fields.size());
            const auto a = x.attributes();
            RawRow row;
            row.values.resize(meta->Fields.size());
            row.flags.assign(meta->Fields.size(), 1);
            std::string state = Attr(a, "RowState");
            uint32_t st = 0;
            std::from_chars(state.data(), state.data() + state.size(), st);
            row.status = st;
            for (auto& at : a) {
                auto it = attrIndex.find(ToAnsi(at.name().toString()));
                if (it == attrIndex.end()) continue;
                row.values[it->second] = ToAnsi(at.value().toString());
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
                row.values[it->second] = ToAnsi(text);
                row.flags[it->second] = 0;
            }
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
    t.Meta = std::move(meta);
    return t;
}

bool LooksLikeXml(std::string_view d) {
    if (d.substr(0, 3) == "\xEF\xBB\xBF") d.remove_prefix(3);
    size_t i = 0;
    while (i < d.size() && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
    d.remove_prefix(i);
    return d.substr(0, 5) == "<?xml" || d.substr(0, 11) == "<DATAPACKET";
}

// ------------------------------------------------------------ writing

// Field descriptors for writing: as read, or made from the dataset's fields.
std::vector<TPacketField> FieldsFor(const TPacketTable& t, bool& fromMeta) {
    fromMeta = t.Meta && t.Meta->Fields.size() == t.Defs.size();
    if (fromMeta) return t.Meta->Fields;
    std::vector<TPacketField> out;
    for (auto& d : t.Defs) {
        TPacketField f;
        f.Name = d.Name;
        switch (d.DataType) {
        case TFieldType::String: {
            int width = std::clamp(d.Size, 1, 0xFFFF);
            f.Type = width >= 254 ? 0x00490002 : 0x00490001;
            f.Params.push_back(MakeIntParam("WIDTH", kParamU16, width));
            break;
        }
        case TFieldType::AutoInc:
            f.Type = 0x00010004;
            f.Params.push_back(MakeStringParam("SUBTYPE", "Autoinc"));
            break;
        case TFieldType::Integer:
            f.Type = 0x00010004;
            break;
        case TFieldType::Other:
            f.Type = 0x004B0004;
            f.Unused = true;
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<TPacketParam> TableParams(const TPacketTable& t) {
    if (t.Meta) return t.Meta->Params;
    return {MakeIntParam("LCID", kParamI32, 1033)};
}

void WriteParams(std::string& s, const std::vector<TPacketParam>& params) {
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

// Encodes one value; false when it is to be written null.
bool EncodeValue(const TPacketField& f, const std::string& v, std::string& out) {
    if (v.empty()) return false;
    if (IsAnsi(f.Type)) {
        uint32_t size = PacketTypeSize(f.Type);
        if (f.Type & kPacketVarLen) {
            uint64_t max = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFu;
            std::string t = v.substr(0, static_cast<size_t>(std::min<uint64_t>(max, v.size())));
            PutLE(out, t.size(), size);
            out += t;
        } else {
            std::string t = v.substr(0, size);
            t.resize(size, '\0');
            out += t;
        }
        return true;
    }
    if (IsInteger(f.Type)) {
        int64_t n = 0;
        uint64_t u = 0;
        bool ok = PacketBaseType(f.Type) == 1
                      ? std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc()
                      : std::from_chars(v.data(), v.data() + v.size(), u).ec == std::errc();
        if (!ok) return false;
        PutLE(out, PacketBaseType(f.Type) == 1 ? static_cast<uint64_t>(n) : u, PacketTypeSize(f.Type));
        return true;
    }
    out += v;
    return true;
}

}  // namespace

std::string PacketFullPath(const std::string& path) {
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

TPacketTable ParseDataPacket(std::string_view data, const std::string& fileName) {
    if (LooksLikeXml(data)) return ParseXml(data, fileName);
    return ParseBinary(data, fileName);
}

TPacketTable ReadDataPacketFile(const std::string& path) {
    std::string full = PacketFullPath(path);
    QFile f(QString::fromLocal8Bit(path.c_str()));
    if (QFileInfo(f).isDir() || !f.open(QIODevice::ReadOnly)) throw EFOpenError("Cannot open file " + full);
    if (f.size() > kMaxFileSize) Damaged(full, "file too large");
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw EFOpenError("Cannot open file " + full);
    return ParseDataPacket(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), full);
}

std::string EncodeBinaryPacket(const TPacketTable& t) {
    bool fromMeta = false;
    std::vector<TPacketField> fields = FieldsFor(t, fromMeta);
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
        newer |= PacketBaseType(f.Type) > 11;
    }
    WriteParams(meta, TableParams(t));

    const size_t n = fields.size();
    const size_t flagBytes = (n + 3) / 4;
    std::string rows;
    for (auto& r : t.Rows) {
        PutU8(rows, 0);
        size_t flagsAt = rows.size();
        rows.append(flagBytes, '\0');
        for (size_t i = 0; i < n; ++i) {
            // Raw values of unused types only go back into the form they came from.
            bool has = i < r.size() && !(fields[i].Unused && !rawOk) && EncodeValue(fields[i], r[i], rows);
            if (!has) rows[flagsAt + i / 4] = static_cast<char>(rows[flagsAt + i / 4] | (1 << ((i % 4) * 2)));
        }
    }
    std::string out;
    uint16_t major = fromMeta && !t.Meta->Xml ? t.Meta->Major : static_cast<uint16_t>(newer ? 2 : 1);
    uint16_t minor = fromMeta && !t.Meta->Xml ? t.Meta->Minor : 0;
    uint64_t firstRow = kHeaderSize + meta.size();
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

std::string XmlEscape(const std::string& ansi) {
    std::string out;
    QString u = FromAnsi(ansi);
    for (QChar qc : u) {
        char16_t c = qc.unicode();
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 cannot hold other control characters, even escaped: they are left out.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
            if (c < 0x20 || c >= 0x7F) out += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
            else out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string XmlName(const std::string& name) {
    std::string out = name.empty() ? std::string("_") : name;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        bool ok = std::isalpha(c) || c == '_' || (i > 0 && (std::isdigit(c) || c == '-' || c == '.'));
        if (!ok) out[i] = '_';
    }
    return out;
}

}  // namespace

std::string EncodeXmlPacket(const TPacketTable& t) {
    bool fromMeta = false;
    std::vector<TPacketField> fields = FieldsFor(t, fromMeta);
    std::string out = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"";
    out += XmlEscape(t.Meta ? t.Meta->XmlVersion : std::string("2.0"));
    out += "\"><METADATA><FIELDS>";
    std::vector<std::string> attrNames;
    // Attribute names must differ from each other and from RowState.
    std::set<std::string> used{"RowState"};
    for (auto& f : fields) {
        std::string an = XmlName(f.Name);
        for (int k = 2; used.count(an); ++k) an = XmlName(f.Name) + "_" + std::to_string(k);
        used.insert(an);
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
            if (v.empty()) continue;
            if (fields[i].Unused) continue;  // raw bytes of a binary file have no XML text
            if (fields[i].XmlTag) tags += "<" + attrNames[i] + ">" + XmlEscape(v) + "</" + attrNames[i] + ">";
            else out += " " + attrNames[i] + "=\"" + XmlEscape(v) + "\"";
        }
        out += tags.empty() ? "/>" : ">" + tags + "</ROW>";
    }
    out += "</ROWDATA></DATAPACKET>\r\n";
    return out;
}

void WriteDataPacketFile(const std::string& path, const TPacketTable& table) {
    std::string full = PacketFullPath(path);
    bool xml = path.size() >= 4 && TClientDataSet::SameText(path.substr(path.size() - 4), ".xml");
    std::string bytes = xml ? EncodeXmlPacket(table) : EncodeBinaryPacket(table);
    std::string reason;
    if (!SaveFileContents(path, bytes, &reason)) throw EFOpenError("Cannot create file " + full + ". " + reason);
}
