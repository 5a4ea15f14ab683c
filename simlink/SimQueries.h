#pragma once
// The program's simulator queries and the AI aircraft scan. Every query is polled: one
// request, the ExtraDelay sleep, exactly one read of the connection's queue. A reply of
// another kind or for another request is taken and dropped; an exception reply is written
// to the debug log when Debug is set.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/MainState.h"
#include "core/AIAircraft.h"

// Data definitions.
constexpr uint32_t DEF_AI_AIRCRAFT = 33;
constexpr uint32_t DEF_SIM_TIME = 34;
constexpr uint32_t DEF_USER_FLIGHT = 35;

// Request ids.
constexpr uint32_t REQ_AI_AIRCRAFT = 16;
constexpr uint32_t REQ_SIM_TIME = 17;
constexpr uint32_t REQ_SIM_STATE = 18;
constexpr uint32_t REQ_FLIGHT_PLAN = 19;
constexpr uint32_t REQ_USER_AIRCRAFT = 20;
constexpr uint32_t REQ_GPS_ETA = 21;
constexpr uint32_t REQ_GPS_ACTIVE = 22;
constexpr uint32_t REQ_GPS_WAYPOINT = 23;
constexpr uint32_t REQ_USER_MOTION = 24;

constexpr uint32_t AI_SCAN_RADIUS_METERS = 20000;

// The airport-table lookup (ICAO code -> description, the code itself when the table has
// none). An empty function stands for a table without entries.
using AirportDescriptionFn = std::function<std::string(const std::string& icao)>;

// The pause after each request. Tests replace it (nullptr restores the real sleep).
using SimSleepFn = std::function<void(int32_t ms)>;
void SetSimSleep(SimSleepFn sleep);

// Opens the link as client "Windows Event" into *phSimConnect. status: 0 opened, 1 the open
// call failed, -1 the read took an exception reply. Returns "SimConnect Rel.a.b.c.d" from an
// open reply, else "".
std::string OpenSimLink(MainState& state, HANDLE* phSimConnect, int32_t& status);

// Registers the 29 data of definitions 33, 34 and 35; results unchecked, no read.
void DefineSimData(HANDLE hSimConnect);

// Round trip in seconds (the first of five response times); err 1 when the call failed.
float GetSimResponseTime(MainState& state, HANDLE* phSimConnect, int32_t& err);

// Takes and drops every message already queued (late replies of earlier requests; exception
// replies are logged as any read logs them). A tick calls it first: each query reads one
// message per request, so without it one late answer would leave every later read a reply
// behind for as long as the link lives.
void DropQueuedReplies(MainState& state, HANDLE hSimConnect);

// False only when the simulator says "Sim" is 1; code is the read's result code.
bool IsSimFrozen(MainState& state, HANDLE hSimConnect, int32_t& code);

// Path of the flight plan loaded in the simulator; "" without a matching reply.
std::string GetUserFlightPlanPath(MainState& state, HANDLE hSimConnect);

// The simulator's clock. Outputs are written only on the matching reply; result -1 after an
// exception reply, else the read's result code.
int32_t GetSimDateTime(MainState& state, HANDLE hSimConnect, int32_t& dayOfWeek, int32_t& year, int32_t& dayOfMonth,
                       int32_t& month, int32_t& tzOffsetMinutes, int32_t& localSecs, int32_t& zuluSecs);

// Sets UserAirline, UserModel, UserDepAirport and UserArrAirport on the matching reply.
void GetUserAircraftInfo(MainState& state, HANDLE hSimConnect);

// "GPS ETA" into etaSecs on the matching reply; result as for GetSimDateTime.
int32_t GetGpsEta(MainState& state, HANDLE hSimConnect, int32_t& etaSecs);

// Whether the GPS has an active flight plan; false without a matching reply.
bool IsGpsFlightPlanActive(MainState& state, HANDLE hSimConnect);

// Waypoint index (and count into wpCount) on the matching reply; 0 and wpCount untouched
// otherwise.
int32_t GetGpsWaypoint(MainState& state, HANDLE hSimConnect, int32_t& wpCount);

// Motion on the matching reply, returning whether engine 1 turns; false and outputs
// untouched otherwise.
bool GetUserMotion(MainState& state, HANDLE hSimConnect, int32_t& groundSpeed, int32_t& verticalSpeed,
                   int32_t& altAboveGround);

// The AI scan: appends a record per reported aircraft that passes the keep test to
// AIAircraftList and each reply's departure airport to AirportList. resultCode ends as the
// code of the last read, or -1 when the last message read was an exception reply.
void ScanLiveAirports(MainState& state, HANDLE hSimConnect, int32_t& resultCode,
                      const AirportDescriptionFn& airportDescription);

// Code of an "AI TRAFFIC STATE" text (exact compare), 0 for any other text.
int32_t AITrafficStateCode(std::string_view state);

// Appends "ICAO-Description" unless an entry equal without regard to case is there.
void AddToAirportList(MainState& state, const std::string& icao, const AirportDescriptionFn& airportDescription);

// "ATC FLIGHT NUMBER" as a number: blanks, sign, decimal or $/x/0x hexadecimal digits, the
// whole text; false when it is not such a number or does not fit in 32 bits.
bool ParseFlightNumber(std::string_view text, int32_t& out);

// The exception line of the debug log for one exception reply of size bytes.
std::string ExceptionLogLine(uint32_t exception, uint32_t sendId, uint32_t index, uint32_t size);
