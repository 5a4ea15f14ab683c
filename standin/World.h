#pragma once
// The stand-in's world: the simulator clock, the user's aircraft and the AI
// flights, read from world.json, and what the simulator would report about
// each of them at a given moment.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// A world file that cannot be used; the message names the file and the field.
class WorldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A simulation variable's value: a number or an 8-bit text.
struct SimValue {
    bool isText = false;
    double number = 0.0;
    std::string text;

    static SimValue Num(double v) { return SimValue{false, v, {}}; }
    static SimValue Text(std::string t) { return SimValue{true, 0.0, std::move(t)}; }
};

struct ClockConfig {
    int64_t utcStart = 0;           // simulator UTC at start-up, seconds since 1970
    int32_t zoneOffsetMinutes = 0;  // local time minus UTC
    double rate = 1.0;              // simulator seconds per real second
};

struct UserAircraft {
    std::string title, airline, atcType, atcModel, atcId, flightNumber;
    std::string departure, arrival;
    std::string airport;  // where the aircraft is now; AI aircraft there are "near"
    std::string parking;
    std::string state;  // "AI TRAFFIC STATE" of the user's aircraft
    int32_t ifr = 1;
    std::string flightPlanFile;               // absolute path, or empty when no plan is loaded
    std::map<std::string, SimValue> simvars;  // by upper-case datum name
};

struct AIFlight {
    std::string title, airline, atcType, atcModel, atcId, flightNumber;
    std::string departure, arrival;
    int32_t departureTime = 0;  // scheduled, UTC seconds of the day
    int32_t arrivalTime = 0;    // scheduled, UTC seconds of the day; earlier = next day
    uint8_t days = 0x7F;        // departure weekdays (UTC), bit 0 = Sunday
    int32_t delaySecs = 0;      // how late it really moves against the schedule
    std::string parking;
    int32_t ifr = 1;
};

struct World {
    ClockConfig clock;
    bool simRunning = true;
    UserAircraft user;
    std::vector<AIFlight> flights;
};

// Reads DIR/world.json (or the file itself when given a file). Throws WorldError.
World LoadWorld(const std::string& dirOrFile);
// Parses the JSON text of a world file; baseDir resolves the flight-plan path.
World ParseWorld(const std::string& json, const std::string& baseDir, const std::string& fileName = "world.json");

// Where an AI aircraft is, as far as the by-type request cares.
enum class Whereabouts { AtDeparture, AtArrival, Away };

// What the simulator reports about an AI flight at one moment.
struct FlightNow {
    std::string state;    // "AI TRAFFIC STATE" text
    int32_t etdSecs = 0;  // scheduled departure minus now
    int32_t etaSecs = 0;  // scheduled arrival minus now
    Whereabouts where = Whereabouts::Away;
    int64_t departure = 0;  // scheduled departure of the leg in play, UTC seconds since 1970
};

// The flight's day around its leg: the leg in play is the first one (by the
// weekdays it flies) that has not yet shut down at its arrival airport.
FlightNow DeriveFlight(const AIFlight& f, int64_t utcNow);

// Phase lengths of a leg, in seconds from the actual departure (scheduled + delay)
// and from the actual arrival.
namespace phase {
inline constexpr int32_t PreflightBefore = 600;  // "preflight support" starts
inline constexpr int32_t PushBack1 = 0;
inline constexpr int32_t PushBack2 = 90;
inline constexpr int32_t TaxiOut = 180;
inline constexpr int32_t Takeoff1 = 600;
inline constexpr int32_t Takeoff2 = 630;
inline constexpr int32_t Enroute = 690;
inline constexpr int32_t LandingBefore = 420;  // "landing" starts before the arrival
inline constexpr int32_t Rollout = 0;
inline constexpr int32_t TaxiIn = 60;
inline constexpr int32_t Shutdown = 360;
inline constexpr int32_t End = 480;                // leg over; the next one is in play
inline constexpr int32_t NearAfterTakeoff = 300;   // still near the departure airport
inline constexpr int32_t NearBeforeArrival = 900;  // already near the arrival airport
}  // namespace phase

// The simulator clock: runs at the world's rate while the simulation runs.
class SimClock {
public:
    explicit SimClock(const ClockConfig& c) : cfg_(c) {}
    // Real time is passed in (milliseconds from any fixed origin) so the clock is testable.
    int64_t UtcNowMs(int64_t realMs) const;
    void SetRunning(bool running, int64_t realMs);
    bool Running() const { return running_; }
    int32_t ZoneOffsetMinutes() const { return cfg_.zoneOffsetMinutes; }

private:
    ClockConfig cfg_;
    bool running_ = false;
    double frozenSimMs_ = 0;  // simulator ms past utcStart when last stopped
    int64_t startedRealMs_ = 0;
};

// Calendar fields of a moment, as the simulator's time variables give them.
struct CalendarTime {
    int32_t secsOfDay, dayOfWeek, dayOfMonth, month, year;
};
CalendarTime ToCalendar(int64_t secsSince1970);

// Datum names the stand-in answers (upper case); an object may add its own.
bool IsKnownDatum(const World& w, const std::string& upperName);
std::string UpperDatumName(const std::string& name);

// The value of a datum for the user's aircraft (objectIndex -1) or an AI flight.
SimValue UserDatum(const World& w, const std::string& upperName, int64_t utcNow);
SimValue FlightDatum(const World& w, size_t flightIndex, const std::string& upperName, int64_t utcNow);

// Indices of the AI flights near the user's airport now.
std::vector<size_t> FlightsNearUser(const World& w, int64_t utcNow);

}  // namespace standin
