// cdsdump: shows what a table file ("icao.cds", "airport.cds", or its XML
// form) holds, as tab-separated text that pastes into a spreadsheet.
//
//   cdsdump FILE            field names, then one line per row
//   cdsdump --fields FILE   one line per field: name, type, width
//
// Tabs, line breaks and backslashes inside values are written as \t, \n, \r
// and \\ so every row stays on one line. Values of field types the program
// does not use are shown as hexadecimal bytes.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ClientDataSet.h"
#include "platform/DataPacket.h"

namespace {

std::string Escape(const std::string& v) {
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

std::string Hex(const std::string& v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : v) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

const char* TypeName(TFieldType t) {
    switch (t) {
    case TFieldType::String: return "string";
    case TFieldType::AutoInc: return "autoinc";
    case TFieldType::Integer: return "integer";
    case TFieldType::Other: return "other";
    }
    return "?";
}

int Usage() {
    std::fprintf(stderr, "usage: cdsdump [--fields] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool fieldsOnly = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fields") == 0) fieldsOnly = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage();
        else if (!file) file = argv[i];
        else return Usage();
    }
    if (!file) return Usage();
    TPacketTable t;
    try {
        t = ReadDataPacketFile(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdsdump: %s\n", e.what());
        return 1;
    }
    const bool hexOther = t.Meta && !t.Meta->Xml;
    if (fieldsOnly) {
        for (auto& d : t.Defs)
            std::printf("%s\t%s\t%d\n", Escape(d.Name).c_str(), TypeName(d.DataType), d.Size);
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
            line += hexOther && t.Defs[i].DataType == TFieldType::Other ? Hex(v) : Escape(v);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
