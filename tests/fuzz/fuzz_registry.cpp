// The Wine registry file reader: a user's system.reg is outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"Software\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", "Key", ""}) {
        auto values = ReadWineRegistryKey(text, key);
        if (values)
            for (const auto& [name, value] : *values) (void)LocalPathFromWindows(value);
    }
    return 0;
}
