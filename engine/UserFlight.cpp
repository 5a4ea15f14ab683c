// The user's own flight on the boards: switching it on reads the aircraft and its
// departure gate, and the rows each rebuilding scan adds for it.
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "engine/BoardEngine.h"
#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "platform/FileCase.h"
#include "platform/Registry.h"
#include "platform/Text8.h"
#include "simlink/SimQueries.h"

namespace {

constexpr int32_t kFltPlan = 0x82;
constexpr int32_t kStartup = 0x86;
constexpr int32_t kTaxiOut = 0x88;
constexpr int32_t kEnroute = 0x8C;
constexpr int32_t kLanding = 0x8E;
constexpr int32_t kTaxiIn = 0x91;
constexpr int32_t kDaySecs = 86400;
constexpr int32_t kLastBoardHourEnd = 25 * 3600;  // clock texts go up to 24:59
// Flight plans are a few kilobytes; the path comes from the simulator, and a device or
// a huge file must not hold the user-interface thread.
constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;

class EFlightPlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TAIAircraft* UserRecord(TAIAircraftList& list)
{
    for (auto& rec : list)
        if (rec->ObjectID == 1) return rec.get();
    return nullptr;
}

// The time of day a count of seconds falls on.
int32_t DaySecs(int32_t secs) { return (secs % kDaySecs + kDaySecs) % kDaySecs; }

// Seconds computed from the simulator's numbers, kept within the 32-bit range.
int32_t ClampSecs(int64_t secs) { return static_cast<int32_t>(std::clamp<int64_t>(secs, INT32_MIN, INT32_MAX)); }

int32_t FloorToMinute(int32_t secs)
{
    const int64_t m = secs / 60 - (secs % 60 < 0 ? 1 : 0);
    // Below the range's lowest whole minute: that minute.
    return static_cast<int32_t>(std::max<int64_t>(m * 60, INT32_MIN / 60 * 60));
}

// A UTC time of day placed within half a day of the simulator's UTC time, so a remark
// compares it with now across midnight.
int32_t NearNow(int64_t utc, int32_t zuluSecs)
{
    utc %= kDaySecs;
    if (utc < 0) utc += kDaySecs;
    if (utc - zuluSecs > kDaySecs / 2)
        utc -= kDaySecs;
    else if (zuluSecs - utc > kDaySecs / 2)
        utc += kDaySecs;
    return static_cast<int32_t>(utc);
}

// "GPS ETA" is read as the simulator's local time of day of the arrival, in seconds
// (0: none), moved to the UTC clock by the whole-hour offset.
int32_t ArrivalUtcSecs(int32_t gpsEta, int32_t utcOffsetHours, int32_t zuluSecs)
{
    if (gpsEta <= 0) return zuluSecs;
    return NearNow(static_cast<int64_t>(gpsEta) - static_cast<int64_t>(utcOffsetHours) * 3600, zuluSecs);
}

}  // namespace

void TBoardEngine::SetUserFlightEnabled(bool enabled)
{
    Guarded([this, enabled] {
        st_.UserFlightEnabled = false;
        if (!enabled) return;
        GetUserAircraftInfo(st_, st_.hSimConnect);
        view_.SetUserFlightAirports(st_.UserDepAirport, st_.UserArrAirport);
        std::string path = GetUserFlightPlanPath(st_, st_.hSimConnect);
        // Without a path the plan of the last load is read again, if there was one.
        if (path.empty()) path = planPath_;
        if (path.empty()) throw EFlightPlanError("No flight plan is loaded in the simulator");
        bool found = false;
        const std::string gate = ReadDepartureGate(path, found);
        planPath_ = path;
        if (found) {
            st_.UserGate = gate;
            st_.UserFlightEnabled = true;
        }
    });
}

std::string TBoardEngine::ReadDepartureGate(const std::string& path, bool& found)
{
    found = false;
    // The simulator names the plan by its Windows path, in its 8-bit code page. Its drive
    // letters live in the Wine prefix that holds the simulator's folder, wherever that
    // prefix lies; without one, in the prefix the registry is read from.
    const std::string name = LocalFileName(path);
    const std::string prefix = WinePrefixHolding(st_.FSPath);
    const std::string mapped = prefix.empty() ? LocalPathFromWindows(name) : LocalPathFromWindows(name, prefix);
    const QString local = QFile::decodeName(ResolvePathNoCase(mapped).c_str());
    const QFileInfo info(local);
    if (info.exists() && (!info.isFile() || info.size() > kMaxPlanBytes))
        throw EFlightPlanError("Flight plan " + path + " is not a flight-plan file");
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        // Where a Windows path was looked for on this machine says what is missing.
        const std::string tried = UnicodeToText8(local);
        throw EFlightPlanError("Cannot open flight plan " + path + (tried == path ? "" : " (" + tried + ")") + ": " +
                               UnicodeToText8(file.errorString()));
    }
    QXmlStreamReader xml(&file);
    std::string gate;
    // The whole document is read, so a plan that is not well-formed fails even after
    // its gate.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!found && xml.isStartElement() && xml.name() == QLatin1String("DeparturePosition")) {
            gate = xml.readElementText(QXmlStreamReader::IncludeChildElements).toLocal8Bit().toStdString();
            found = !xml.hasError();
        }
    }
    if (xml.hasError()) {
        found = false;
        throw EFlightPlanError(
            "Flight plan " + path + " is not well-formed XML: " + xml.errorString().toLocal8Bit().toStdString() +
            " (line " + std::to_string(xml.lineNumber()) + ", column " + std::to_string(xml.columnNumber()) + ")");
    }
    return gate;
}

void TBoardEngine::UserCarryOver()
{
    if (const TAIAircraft* rec = UserRecord(st_.AIAircraftList)) st_.UserState = rec->StateCode;
}

void TBoardEngine::UserRows()
{
    // The user's record starts from the state the last scan left it in.
    TAIAircraft* rec = UserRecord(st_.AIAircraftList);
    st_.UserETDText = view_.UserDepartureTime();
    if (rec) rec->StateCode = st_.UserState;

    // Where the flight is: a query without its reply leaves the motion at 0.
    const int32_t wpIndex = GetGpsWaypoint(st_, st_.hSimConnect, st_.UserWPCount);
    int32_t groundSpeed = 0, verticalSpeed = 0, altitude = 0;
    const bool engineRunning = GetUserMotion(st_, st_.hSimConnect, groundSpeed, verticalSpeed, altitude);

    // The simulator's count, compared as a number (no wrap at the 32-bit limit).
    const int64_t wpCount = st_.UserWPCount;

    // The departure row; each rule that holds overwrites the state.
    if (rec && st_.UserDepAirport == st_.SelectedIcao) {
        if (wpCount - 2 <= wpIndex && groundSpeed > 0 && st_.UserState == kLanding) rec->StateCode = kTaxiIn;
        if (wpIndex < 2 && groundSpeed > 0) rec->StateCode = kTaxiOut;
        if (groundSpeed == 0 && !engineRunning) rec->StateCode = kFltPlan;
        if (groundSpeed == 0 && engineRunning && st_.UserState <= kFltPlan) rec->StateCode = kStartup;

        ParseClockText(st_.UserETDText.c_str(), rec->EtdSecs);
        const int32_t etdUtc = ClampSecs(int64_t{rec->EtdSecs} - int64_t{st_.UtcOffsetHours} * 3600);
        // Past 24:59 the text is the next day's time of day: a later hour could be neither
        // shown on the board nor printed (a time before midnight already reads as the
        // previous day's).
        FormatClockSecs(etdUtc >= kLastBoardHourEnd ? DaySecs(etdUtc) : etdUtc, st_.UserETDText);
        // The typed time names no day: taken on the UTC day of now, a night departure
        // would read a day late (or early) whenever the local date is not the UTC date.
        const std::string remark = BoardRemark(rec, st_.ZuluSecs, NearNow(etdUtc, st_.ZuluSecs), true, thresholds_);
        if (remark == "Closed") {
            st_.UserGate.clear();
            rec->Parking.clear();
        }
        const std::string code = dm_.AirlineIATA(rec->AtcAirline);
        const std::string airport = dm_.AirportDescription(st_.UserArrAirport);
        AddDeparture(st_.UserAirline, code + " " + std::to_string(rec->FlightNo), airport, st_.UserETDText, remark,
                     st_.UserModel, st_.UserGate);
    }

    // The arrival time the GPS expects, as a UTC time near now.
    int32_t gpsEta = 0;
    GetGpsEta(st_, st_.hSimConnect, gpsEta);
    st_.UserETASecs = ArrivalUtcSecs(gpsEta, st_.UtcOffsetHours, st_.ZuluSecs);
    FormatClockSecs(DaySecs(st_.UserETASecs), st_.UserETAText);

    // The arrival row, once half of the waypoints are passed.
    if (rec && st_.UserArrAirport == st_.SelectedIcao && (wpCount - 2) / 2 <= wpIndex) {
        if (gpsEta == 0 && (st_.UserState == kEnroute || st_.UserState == kLanding))
            rec->StateCode = kTaxiIn;
        else if (wpIndex > 1 && wpCount - 2 > wpIndex)
            rec->StateCode = kEnroute;
        else if (altitude < 715 && verticalSpeed < -1)
            rec->StateCode = kLanding;
        else
            rec->StateCode = kEnroute;

        rec->TouchdownSecs = 0;
        if (verticalSpeed < -1 && altitude < 1785) rec->TouchdownSecs = std::abs(altitude / verticalSpeed);

        // Whole minutes of the UTC arrival time, kept near now for the remark; the row
        // shows its time of day (a time the board window can shift to local time).
        rec->EtaSecs = FloorToMinute(st_.UserETASecs);
        FormatClockSecs(DaySecs(rec->EtaSecs), st_.UserETAText);
        const std::string remark = BoardRemark(rec, st_.ZuluSecs, rec->EtaSecs, false, thresholds_);
        const std::string code = dm_.AirlineIATA(rec->AtcAirline);
        const std::string airport = dm_.AirportDescription(st_.UserDepAirport);
        AddArrival(st_.UserAirline, code + " " + std::to_string(rec->FlightNo), airport, st_.UserETAText, remark,
                   st_.UserModel, st_.UserGate);
    }
}
