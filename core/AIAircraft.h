#pragma once
// Types shared by the simulator link and the rest of the program.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Handle of an open simulator session, as the client library hands it out.
using HANDLE = void*;

// One AI aircraft of a scan. The user's own aircraft has ObjectID 1.
struct TAIAircraft {
    int32_t StateCode = 0;
    std::string Title;
    std::string AtcAirline;  // "NotFound" when the simulator gives none
    std::string AtcType;
    std::string AtcModel;
    uint32_t ObjectID = 0;
    int32_t FlightNo = 0;  // 0 when missing or not a number
    std::string AtcId;
    std::string DepAirport;
    std::string ArrAirport;
    int32_t EtdSecs = 0;  // seconds from now
    int32_t EtaSecs = 0;  // seconds from now
    int32_t TouchdownSecs = 0;
    std::string Parking;
};

// Owns its records; emptying it destroys them.
using TAIAircraftList = std::vector<std::unique_ptr<TAIAircraft>>;
