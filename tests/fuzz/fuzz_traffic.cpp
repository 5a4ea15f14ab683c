// Traffic-file reader on arbitrary bytes: the aircraft index and the
// flight-plan search must end (0/5, or the not-found value) without a crash,
// a read outside the file or an allocation sized by the file's counts; the
// decoded, indexed search must give the plan-by-plan search's answer.
//
// The last 12 bytes of an input of at least 264 bytes choose the search:
// u16 reference position (1/60 h), departure ICAO, arrival ICAO, day, flight.
// The seeds in corpus/fuzz_traffic were written with TrafficFileWriter.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simlink/TrafficCache.h"
#include "simlink/TrafficFiles.h"

namespace {

std::string Icao(const uint8_t* p)
{
    size_t n = 0;
    while (n < 4 && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t fileSize = size;
    float hours = 34.5f;
    std::string from = "EGLL", to = "LFPG";
    uint8_t day = 1;
    int32_t flightNo = 0;
    if (size >= 264) {
        const uint8_t* q = data + size - 12;
        hours = float(q[0] | q[1] << 8) / 60.0f;
        from = Icao(q + 2);
        to = Icao(q + 6);
        day = uint8_t(q[10] % 7);
        flightNo = q[11] & 1 ? int32_t(q[11]) : 0;
        fileSize = size - 12;
    }

    TrafficFile file;
    file.OpenMemory(data, fileSize);
    TrafficHeader header;
    size_t rows = 0, titleBytes = 0;
    if (ReadTrafficHeader(file, header) == TrafficReadOk) {
        const int32_t r = ReadTrafficAircraft(file, header, "Traffic_fuzz.bgl",
                                              [&](const std::string& title, const std::string& name) {
                                                  ++rows;
                                                  titleBytes += title.size();
                                                  if (name != "Traffic_fuzz.bgl") std::abort();
                                              });
        if (r != TrafficReadOk && r != TrafficReadShort) std::abort();
        // Each record takes at least 11 bytes of the file.
        if (rows * 11 > fileSize || titleBytes > fileSize) std::abort();
    }

    const TrafficLegInfo info = SearchTrafficPlans(file, flightNo, hours, from, to, day);
    if (flightNo != 0 && info.FlightNo != 0 && info.FlightNo != flightNo) std::abort();
    if (info.DepHours < 0 || info.DepHours > 167 || info.ArrHours < 0 || info.ArrHours > 167) std::abort();

    // The decoded, indexed form answers as the plan-by-plan search does.
    const TTrafficPlanIndex index(TTrafficBytes(data, data + fileSize));
    if (!(index.Search(flightNo, hours, from, to, day) == info)) std::abort();
    return 0;
}
