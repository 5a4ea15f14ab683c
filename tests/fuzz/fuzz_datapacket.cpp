// Table-file reader under hostile input: a damaged packet must end in
// EDataPacketError, never a crash, a hang or an allocation sized by a count
// read from the data. A packet that reads must also survive being written
// back in both forms, and a binary one must read back to the same rows.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TPacketTable t;
    try {
        t = ParseDataPacket(bytes, "fuzz.cds");
    } catch (const EDataPacketError&) {
        return 0;
    }
    // What we write must read again; a binary packet must keep its rows. A form
    // that cannot hold a field's values refuses the save, and only the other form
    // may do so.
    auto encode = [](auto how, const TPacketTable& table, std::string& out) {
        try {
            out = how(table);
            return true;
        } catch (const EPacketFormError&) {
            return false;
        }
    };
    std::string xml, bin;
    const bool xmlMade = encode(EncodeXmlPacket, t, xml);
    const bool binMade = encode(EncodeBinaryPacket, t, bin);
    if ((t.Meta->Xml && !xmlMade) || (!t.Meta->Xml && !binMade)) __builtin_trap();
    try {
        if (xmlMade) (void)ParseDataPacket(xml, "fuzz.xml");
    } catch (const EDataPacketError&) {
        __builtin_trap();
    }
    try {
        if (binMade) {
            TPacketTable again = ParseDataPacket(bin, "fuzz.cds");
            if (!t.Meta->Xml && again.Rows != t.Rows) __builtin_trap();
        }
    } catch (const EDataPacketError&) {
        __builtin_trap();
    }
    return 0;
}
