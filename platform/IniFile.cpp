#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Text8.h"

#define SI_NO_CONVERSION   // 8-bit texts pass through unchanged
#define SI_IMPLEMENTATION  // Debian's header keeps the template bodies behind this
#include <SimpleIni.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <climits>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A zero byte counts as a blank, for reading as for writing: otherwise the reader would
// stop at it while the writer went on, and a key after it would be overwritten unread.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (IsBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kUtf16LeBom[] = "\xFF\xFE";
const char kUtf16BeBom[] = "\xFE\xFF";

// One line of the file as the parser sees it. Positions are offsets into the text.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    size_t begin = 0;       // first byte of the line
    size_t contentEnd = 0;  // where the line break starts
    size_t end = 0;         // after the line break
    std::string name;       // section name or key, blanks removed
    size_t valueBegin = 0;  // key lines: first byte after '=' and the blanks after it
};

// Splits the text the way the parser does: CR, LF and CR LF end a line; a line is a
// section header "[name]", a comment (';' or '#'), a key "name=value", or ignored.
std::vector<Line> SplitLines(const std::string& text, size_t start)
{
    std::vector<Line> lines;
    size_t pos = start;
    while (pos < text.size()) {
        Line ln;
        ln.begin = pos;
        size_t e = pos;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
        ln.contentEnd = e;
        if (e < text.size()) e += (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1;
        ln.end = e;

        size_t p = ln.begin;
        while (p < ln.contentEnd && IsBlank(text[p])) ++p;
        if (p < ln.contentEnd && text[p] == '[') {
            size_t close = text.find(']', p);
            if (close != std::string::npos && close < ln.contentEnd) {
                ln.kind = Line::Section;
                ln.name = Trim(text.substr(p + 1, close - p - 1));
            }
        } else if (p < ln.contentEnd && text[p] != ';' && text[p] != '#') {
            size_t eq = text.find('=', p);
            if (eq != std::string::npos && eq < ln.contentEnd && eq > p) {
                ln.kind = Line::Key;
                ln.name = Trim(text.substr(p, eq - p));
                size_t v = eq + 1;
                while (v < ln.contentEnd && IsBlank(text[v])) ++v;
                ln.valueBegin = v;
            }
        }
        lines.push_back(std::move(ln));
        pos = e;
    }
    return lines;
}

void SaveOrThrow(const std::string& path, const std::string& data, const std::string& readError)
{
    // A file that is there but could not be read is never replaced: what it holds
    // beyond the keys written would be lost.
    if (!readError.empty()) throw EIniFileException("Unable to write to " + path + ". " + readError);
    // Blank lines after the last key read as nothing, in the file's own encoding.
    std::string filler = "\n";
    if (data.compare(0, 2, kUtf16LeBom, 2) == 0)
        filler = std::string("\n\0", 2);
    else if (data.compare(0, 2, kUtf16BeBom, 2) == 0)
        filler = std::string("\0\n", 2);
    std::string reason;
    if (!SaveFileContents(path, data, &reason, filler))
        throw EIniFileException("Unable to write to " + path + (reason.empty() ? std::string() : ". " + reason));
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value)
{
    const std::string s = Trim(text);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint64_t v = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const int d = HexDigit(s[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return false;
        }
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToIntDef(const std::string& text, int32_t def)
{
    int32_t v;
    return TryStrToInt(text, v) ? v : def;
}

int32_t StrToInt(const std::string& text)
{
    int32_t v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

struct TIniFile::Parsed {
    CSimpleIniA ini{false, true, false};  // not UTF-8, duplicate keys kept (the first one counts)
};

namespace {

// The system's own words for why a file could not be read (Qt words some cases its own way).
std::string ReadFailureReason(const std::string& path, const QFile& file)
{
#ifndef _WIN32
    if (QFileInfo(file.fileName()).isDir()) return std::strerror(EISDIR);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
#else
    (void)path;
#endif
    return file.errorString().toLocal8Bit().toStdString();
}

}  // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName), parsed_(std::make_unique<Parsed>())
{
    QFile file(QFile::decodeName(fileName.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists()) readError_ = ReadFailureReason(fileName, file);
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            readError_ = file.errorString().toLocal8Bit().toStdString();
            text_.clear();
            Parse();
            return;
        }
        // A file saved as "Unicode" by a Windows tool: kept as UTF-8 while it is worked
        // on (nothing of it is lost), its values handed out as 8-bit texts, and saved
        // again in its own encoding.
        if (bytes.startsWith(kUtf16LeBom) || bytes.startsWith(kUtf16BeBom)) {
            encoding_ = bytes.startsWith(kUtf16LeBom) ? Encoding::Utf16Le : Encoding::Utf16Be;
            QStringDecoder decode(encoding_ == Encoding::Utf16Le ? QStringConverter::Utf16LE
                                                                 : QStringConverter::Utf16BE);
            const QString text = decode(bytes.mid(2));
            text_ = text.toUtf8().toStdString();
        } else {
            text_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    Parse();
}

std::string TIniFile::Inward(const std::string& text8) const
{
    return encoding_ == Encoding::Bytes ? text8 : Text8ToUnicode(text8).toUtf8().toStdString();
}

std::string TIniFile::Outward(const std::string& stored) const
{
    return encoding_ == Encoding::Bytes ? stored
                                        : UnicodeToText8(QString::fromUtf8(stored.data(), qsizetype(stored.size())));
}

std::string TIniFile::Encoded(const std::string& text) const
{
    if (encoding_ == Encoding::Bytes) return text;
    const bool le = encoding_ == Encoding::Utf16Le;
    QStringEncoder encode(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    const QByteArray body = encode(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return std::string(le ? kUtf16LeBom : kUtf16BeBom, 2) + body.toStdString();
}

TIniFile::~TIniFile() = default;

void TIniFile::Parse()
{
    // A line that opens a section name without closing it is no section for the
    // writer; the parser would instead file the keys after it under a garbled name,
    // or read across the line break into the next header. Hand it over as a comment.
    std::string text = text_;
    const size_t start = text.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
    for (const Line& ln : SplitLines(text, start)) {
        size_t p = ln.begin;
        while (p < ln.contentEnd && IsBlank(text[p])) ++p;
        if (ln.kind == Line::Other && p < ln.contentEnd && text[p] == '[') text[p] = ';';
    }
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    parsed_->ini.Reset();
    parsed_->ini.SetUnicode(false);
    parsed_->ini.LoadData(text.data(), text.size());
}

bool TIniFile::SectionExists(const std::string& section) const
{
    return parsed_->ini.GetSection(Inward(section).c_str()) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    return parsed_->ini.GetValue(Inward(section).c_str(), Inward(ident).c_str(), nullptr) != nullptr;
}

const char* TIniFile::Stored(const std::string& section, const std::string& ident) const
{
    return parsed_->ini.GetValue(Inward(section).c_str(), Inward(ident).c_str(), nullptr);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    const char* v = Stored(section, ident);
    return v ? Outward(v) : def;
}

QString TIniFile::ReadUnicodeString(const std::string& section, const std::string& ident, const QString& def) const
{
    const char* v = Stored(section, ident);
    if (!v) return def;
    return encoding_ == Encoding::Bytes ? Text8ToUnicode(v) : QString::fromUtf8(v);
}

std::string TIniFile::ReadFileName(const std::string& section, const std::string& ident, const std::string& def) const
{
    const char* v = Stored(section, ident);
    if (!v) return def;
    // An 8-bit file may hold a Windows-1252 name or, written on Linux, a UTF-8 one.
    return encoding_ == Encoding::Bytes ? LocalFileName(v) : QFile::encodeName(QString::fromUtf8(v)).toStdString();
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const
{
    const char* v = Stored(section, ident);
    return v ? StrToIntDef(Outward(v), def) : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::BeginUpdate()
{
    if (!holding_) savedText_ = text_;
    holding_ = true;
}

void TIniFile::UpdateFile()
{
    if (!holding_) return;
    holding_ = false;
    try {
        SaveOrThrow(fileName_, Encoded(text_), readError_);
    } catch (...) {
        text_ = std::move(savedText_);
        Parse();
        throw;
    }
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    WriteStored(section, ident, Inward(value));
}

void TIniFile::WriteUnicodeString(const std::string& section, const std::string& ident, const QString& value)
{
    WriteStored(section, ident, encoding_ == Encoding::Bytes ? UnicodeToText8(value) : value.toUtf8().toStdString());
}

void TIniFile::WriteStored(const std::string& sectionName, const std::string& identName, std::string val)
{
    const std::string section = Inward(sectionName);
    const std::string ident = Inward(identName);
    // A line break inside the value would turn its tail into lines of its own.
    for (char& c : val) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    const std::string eol = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const size_t start = text_.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
    const std::vector<Line> lines = SplitLines(text_, start);

    std::string out;
    bool replaced = false;
    std::string current;  // keys before the first header belong to the unnamed section
    bool seenSection = section.empty();
    bool inFirstBlock = section.empty();
    long insertAfter = -1;  // line after which a new key goes, -1: before the first line
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& ln = lines[i];
        if (ln.kind == Line::Section) {
            current = ln.name;
            const bool match = SameNoCase(current, section);
            if (inFirstBlock && !match) inFirstBlock = false;
            if (match && !seenSection) {
                seenSection = true;
                inFirstBlock = true;
                insertAfter = static_cast<long>(i);
            }
            continue;
        }
        if (ln.kind != Line::Key || !SameNoCase(current, section)) continue;
        if (SameNoCase(ln.name, ident)) {
            out = text_.substr(0, ln.valueBegin) + val + text_.substr(ln.contentEnd);
            replaced = true;
            break;
        }
        if (inFirstBlock) insertAfter = static_cast<long>(i);
    }

    if (!replaced && seenSection) {
        const size_t at = insertAfter < 0 ? start : lines[static_cast<size_t>(insertAfter)].end;
        std::string head = text_.substr(0, at);
        if (insertAfter >= 0 && lines[static_cast<size_t>(insertAfter)].contentEnd == at)
            head += eol;  // the section ends the file without a line break
        out = head + ident + "=" + val + eol + text_.substr(at);
    } else if (!replaced) {
        out = text_;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
        if (out.size() > start) out += eol;
        out += "[" + section + "]" + eol + ident + "=" + val + eol;
    }

    if (!holding_) SaveOrThrow(fileName_, Encoded(out), readError_);
    text_ = std::move(out);
    Parse();
}
