// cdsdump: shows what a table file ("icao.cds", "airport.cds", or its XML
// form) holds, as tab-separated text that pastes into a spreadsheet.
//
//   cdsdump FILE            field names, then one line per row
//   cdsdump --fields FILE   one line per field: name, type, width
//
// Tabs, line breaks and backslashes inside values are written as \t, \n, \r
// and \\ so every row stays on one line. Numbers, booleans, dates and times
// read as the XML form writes them ("1500", "TRUE", "19881228T10:20:30000"),
// UTF-16 texts as UTF-8; values of a binary file that have no text form here
// (BCD, bytes, ...) are shown as hexadecimal bytes. A field's type is named as the XML form names it
// ("integer" and "autoinc" for the whole numbers), whichever form the file is in.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ClientDataSet.h"
#include "platform/DataPacket.h"

namespace {

std::string Escape(const std::string& v)
{
    std::string out;
    for (char c : v) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string Hex(const std::string& v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : v) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string TypeName(const TPacketTable& t, size_t i)
{
    switch (t.Defs[i].DataType) {
    case TFieldType::AutoInc: return "autoinc";
    case TFieldType::Integer: return "integer";
    default: break;
    }
    return t.Meta && i < t.Meta->Fields.size() ? PacketFieldTypeName(t.Meta->Fields[i]) : std::string("string");
}

int Width(const TPacketTable& t, size_t i)
{
    const TFieldDef& d = t.Defs[i];
    if (!t.Meta || i >= t.Meta->Fields.size()) return d.Size;
    const TPacketField& f = t.Meta->Fields[i];
    if (d.DataType == TFieldType::String && PacketFieldTypeName(f) == "string") return d.Size;
    return PacketFieldWidth(f);
}

// Raw bytes of a binary file, kept only for writing them back.
bool IsRaw(const TPacketTable& t, size_t i)
{
    return t.Meta && !t.Meta->Xml && i < t.Meta->Fields.size() && t.Meta->Fields[i].Unused;
}

int Usage()
{
    std::fprintf(stderr, "usage: cdsdump [--fields] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool fieldsOnly = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fields") == 0)
            fieldsOnly = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Usage();
        else if (!file)
            file = argv[i];
        else
            return Usage();
    }
    if (!file) return Usage();
    TPacketTable t;
    try {
        t = ReadDataPacketFile(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdsdump: %s\n", e.what());
        return 1;
    }
    if (fieldsOnly) {
        for (size_t i = 0; i < t.Defs.size(); ++i)
            std::printf("%s\t%s\t%d\n", Escape(t.Defs[i].Name).c_str(), TypeName(t, i).c_str(), Width(t, i));
        return 0;
    }
    std::string line;
    for (size_t i = 0; i < t.Defs.size(); ++i) line += (i ? "\t" : "") + Escape(t.Defs[i].Name);
    std::printf("%s\n", line.c_str());
    for (auto& row : t.Rows) {
        line.clear();
        for (size_t i = 0; i < t.Defs.size(); ++i) {
            const std::string& v = i < row.size() ? row[i] : std::string();
            if (i) line.push_back('\t');
            line += IsRaw(t, i) ? Hex(v) : Escape(v);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
