#pragma once
// The demo world: one busy airport through a day, as data, and the writer that lays it
// out as a simulator folder for the stand-in and the program.

#include <string>
#include <vector>

struct DemoAirline {
    std::string Callsign;  // "ATC AIRLINE" as the simulator reports it
    std::string Iata;
    std::string Name;
    std::string Logo;   // base name of the logo bitmap (3 characters)
    unsigned Color;     // 0xRRGGBB of the logo
    std::string Model;  // ATC model of its aircraft
    std::string Type;   // ATC type
};

struct DemoAirport {
    std::string Icao;
    std::string Description;
};

struct DemoFlight {
    std::string Title;  // aircraft title, also in the traffic file
    const DemoAirline* Airline;
    int FlightNumber;
    std::string Departure, Arrival;
    int DepMinutes;  // scheduled UTC time of day, minutes
    int ArrMinutes;
    int DelayMinutes;
    std::string Parking;
    std::string AtcId;
};

struct DemoWorld {
    std::string Home;      // the board airport
    std::string UtcStart;  // simulator clock at start
    int ZoneOffsetMinutes;
    std::vector<DemoAirline> Airlines;
    std::vector<DemoAirport> Airports;
    std::vector<DemoFlight> Flights;
};

// The same world at every run: a few dozen airlines' departures through the day and a
// morning bank of arrivals around the start time.
DemoWorld MakeDemoWorld();

// Writes world.json, the flight plan, scenery/World/scenery/Traffic*.bgl into worldDir;
// when exeDir is not empty also icao.cds, airport.cds and flag/*.BMP there, and the
// settings file <exeDir>/Tarv2fsx.ini ("FSPath" at the world, "ExtraDelay"). Returns an
// error text, empty on success.
std::string WriteDemoWorld(const DemoWorld& world, const std::string& worldDir, const std::string& exeDir,
                           int extraDelayMs);
