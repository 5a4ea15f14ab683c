#pragma once
// Table files in the client dataset's datapacket format, binary or XML.
// Reading tells the two forms apart by content; writing picks XML for a
// ".xml" name and binary otherwise, and saves as SaveFileContents does (atomic
// where the folder allows; a read-only file refused). A file's field descriptors and table parameters are kept
// as read, so a table makes the round trip unchanged apart from its data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ClientDataSet.h"

// A parameter (of a field or of the table). Value holds the bytes that follow
// the type word in the binary form: fixed types their bytes, variable types
// length prefix and bytes, arrays a u32 count and the elements.
struct TPacketParam {
    std::string Name;
    uint32_t Type = 0;
    std::string Value;
    bool XmlChild = false;     // XML: written as a <PARAM .../> child, not an attribute
    std::string XmlType;       // XML: Type="..." of a <PARAM> child
    std::string XmlRoundtrip;  // XML: Roundtrip="..." of a <PARAM> child
};

struct TPacketField {
    std::string Name;
    uint32_t Type = 0;  // binary type word
    uint16_t Attributes = 0;
    std::vector<TPacketParam> Params;
    std::string XmlFieldType;  // XML "fieldtype" as read ("" when read from binary)
    std::string XmlFieldName;  // XML "fieldname", when present
    bool XmlTag = false;       // XML: held as a child element ("tagname")
    bool Unused = false;       // a type this program keeps only for the round trip
};

// Everything of a file except its rows.
struct TPacketMeta {
    bool Xml = false;  // the form the file was read in
    uint16_t Major = 1;
    uint16_t Minor = 0;
    std::vector<TPacketField> Fields;
    std::vector<TPacketParam> Params;  // table parameters, without CHANGE_LOG
    std::string XmlVersion = "2.0";
};

// The type of a field as the XML form names it ("string", "i4", "boolean",
// "r8", "date", "dateTime", ...), the same whichever form the file was read in.
std::string PacketFieldTypeName(const TPacketField& field);
// The field's "WIDTH" parameter; 0 when it has none.
int PacketFieldWidth(const TPacketField& field);

// Type-word pieces.
constexpr uint32_t kPacketVarLen = 0x00400000;
constexpr uint32_t kPacketArray = 0x00800000;
constexpr uint32_t PacketBaseType(uint32_t type) { return (type >> 16) & 0x3F; }
constexpr uint32_t PacketTypeSize(uint32_t type) { return type & 0xFFFF; }

// A decoded table: its fields as the dataset sees them, the metadata for the
// round trip and the current rows (change log resolved), values as texts
// ("" for null). UTF-16 texts are held as UTF-8. Values of types without a
// conversion here (BCD, extended floats, bytes, structured types) are kept in
// the form they were read in: raw bytes from a binary file, which only a binary
// file gets back, or the text of an XML file, which only an XML file gets back
// (EPacketFormError otherwise).
// Values of the other types are held as their XML text ("TRUE", "1500",
// "19890115", "19881228T10:20:30500"), whichever form was read.
struct TPacketTable {
    std::shared_ptr<TPacketMeta> Meta;
    std::vector<TFieldDef> Defs;
    std::vector<std::vector<std::string>> Rows;
    // The next value of the auto-increment field ("AUTOINCVALUE"); 0: none known.
    // Written back in place of the value read, and into a new file that has such a field.
    int64_t NextAutoInc = 0;
    // Keys were handed out since the file was read: a file without "AUTOINCVALUE"
    // then gets one.
    bool AutoIncHandedOut = false;
};

// A save that would drop or garble the values of a field: a type without a value
// form here (memo and bytes, BCD, r10, arrays, structured and SQL types) can be
// saved only in the form it was read in. The text names the field.
class EPacketFormError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Decodes a packet held in memory; fileName names the file in error texts.
// Throws EDataPacketError for anything damaged, and for a table of more than
// 2^22 values (rows times fields), which a small file can claim. Memory use is
// bounded: no count read from the data sizes an allocation unchecked.
TPacketTable ParseDataPacket(std::string_view data, const std::string& fileName);

// Reads a file: EFOpenError "Cannot open file <full path>" when it is missing
// or unreadable, EDataPacketError when damaged.
TPacketTable ReadDataPacketFile(const std::string& path);

// Encodes a table in the binary or XML form. meta may be null (new file).
// EPacketFormError when a field's values cannot be held in that form.
std::string EncodeBinaryPacket(const TPacketTable& table);
std::string EncodeXmlPacket(const TPacketTable& table);

// Writes through SaveFileContents, XML when the name ends in ".xml" (any case), else
// binary. Failure (a read-only file included): EFOpenError naming the file;
// EPacketFormError "Cannot save <full path>: Field ..." when a field's values
// cannot be held in that form (nothing is written).
void WriteDataPacketFile(const std::string& path, const TPacketTable& table);

// Full path of a file name, for error texts.
std::string PacketFullPath(const std::string& path);
