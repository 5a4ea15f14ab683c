/*
 * Drives the departure and arrival boards from the simulator link. Its entry points, such as
 * RunScan, UpdateClock and SwapBoards, are each wrapped by Guarded, so an exception becomes an
 * error message. A scan holds the shared recursive mutex, sets last scan's records aside for
 * reuse, reads the live airports and then rebuilds both board datasets from the AI aircraft of the
 * selected airport. The clock tick stores the simulator's zulu seconds and day of week in
 * MainState; later scans use them for schedule times and the flight-plan week hour. The
 * constructor's lookups route table queries to the data module and plan searches to the traffic
 * files.
 */
#include "engine/BoardEngine.h"

#include <QLocale>

#include <climits>
#include <exception>
#include <mutex>

#include "engine/BoardRemarks.h"
#include "engine/DataModule.h"
#include "platform/ClientDataSet.h"
#include "simlink/SimConnect.h"
#include "simlink/SimQueries.h"

namespace {

// Debug-log entries: users compare their logs and search them for these texts, so they
// stay as they are whatever the code around them is called.
constexpr const char* kLogScanCheck = "TMonitorScanTimer: checkFSFreezing";
constexpr const char* kLogScanAirportsIn = "TMonitorScanTimer: checkFSFreezing==false - Entering RTAirList";
constexpr const char* kLogScanAirportsOut = "TMonitorScanTimer: checkFSFreezing==false - Exiting RTAirList";
constexpr const char* kLogScanFrozen = "TMonitorScanTimer: checkFSFreezing==true";
constexpr const char* kLogScanEnd = "TMonitorScanTimer: Exiting";
constexpr const char* kLogScanFilling = "TMonitorScanTimer: checkFSFreezing==false - Filling grids";
constexpr const char* kLogScanDepartureSearch = "TMonitorScanTimer: checkFSFreezing==false - getTrafficBGLInfo - Dep";
constexpr const char* kLogScanDepartureRow = "TMonitorScanTimer: checkFSFreezing==false - AddDatDep:";
constexpr const char* kLogScanArrivalSearch = "TMonitorScanTimer: checkFSFreezing==false - getTrafficBGLInfo - Arr";
constexpr const char* kLogScanArrivalRow = "TMonitorScanTimer: checkFSFreezing==false - AddDatArr:";
constexpr const char* kLogDepartureAdded = "Added to DataDep";
constexpr const char* kLogArrivalAdded = "Added to DataArr";
constexpr const char* kLogTickCheck = "TTimer: checkFSFreezing";
constexpr const char* kLogTickRunning = "TTimer: checkFSFreezing=false";
constexpr const char* kLogTickFrozen = "TTimer: checkFSFreezing=true";

// Aircraft with this state code, and only they, get a traffic-file flight-plan search in
// DepartureRow.
constexpr int32_t kStateSleep = 0x81;
constexpr const char* kFrozenText = "FS Freezed...Waiting";
constexpr const char* kNoLinkText = "Error connecting to FSX";
constexpr const char* kReadingText = "Reading live airports and live traffic files...";

// Controls of one board dataset disabled for a rebuild, enabled again on every way out.
class ControlsOff {
public:
    // The set is recorded only after DisableControls, so the destructor re-enables exactly the
    // sets it disabled.
    void Disable(TClientDataSet& ds)
    {
        ds.DisableControls();
        sets_.push_back(&ds);
    }
    // Every recorded set is re-enabled and exceptions are swallowed, because a throw from a
    // destructor during unwinding would end the program.
    ~ControlsOff()
    {
        for (TClientDataSet* ds : sets_) {
            try {
                ds->EnableControls();
            } catch (...) {
                // The failure that brought us here is the one worth showing.
            }
        }
    }

private:
    std::vector<TClientDataSet*> sets_;
};

// The characters of a text up to its first NUL, as a character-string argument reads it.
std::string CText(const std::string& s) { return std::string(s.c_str()); }

// Short month name in the default locale, as local 8-bit text; ClockTick calls it only for months
// 1 to 12.
std::string MonthFromLocale(int month)
{
    return QLocale().monthName(month, QLocale::ShortFormat).toLocal8Bit().toStdString();
}

}  // namespace

void RunWithScanPaused(IBoardView& view, const std::function<void()>& modal)
{
    struct Restore {
        IBoardView& view;
        // Both flags are read when restore is built, before the timers are turned off, so the
        // destructor puts back the user's earlier state even if modal throws.
        bool scan = view.TimerEnabled(EngineTimer::ScanTimer);
        bool swap = view.TimerEnabled(EngineTimer::SwapTimer);
        ~Restore()
        {
            view.SetTimerEnabled(EngineTimer::ScanTimer, scan);
            view.SetTimerEnabled(EngineTimer::SwapTimer, swap);
        }
    } restore{view};
    view.SetTimerEnabled(EngineTimer::ScanTimer, false);
    view.SetTimerEnabled(EngineTimer::SwapTimer, false);
    modal();
}

TBoardEngine::TBoardEngine(MainState& state, TDataModule& dm, IBoardView& view, const IBoardThresholds& thresholds)
    : st_(state), dm_(dm), view_(view), thresholds_(thresholds)
{
    // The lambdas capture this, so the engine must outlive any copy of Lookups; FlightPlanSearch
    // adds MainState and two zero arguments to the search.
    Lookups.AirportDescription = [this](const std::string& icao) { return dm_.AirportDescription(icao); };
    Lookups.AirlineIATA = [this](const std::string& airline) { return dm_.AirlineIATA(airline); };
    Lookups.AircraftTrafficFile = [this](const std::string& title) { return dm_.AircraftTrafficFile(title); };
    Lookups.FlightPlanSearch = [this](const std::string& file, float refWeekHours, const std::string& dep,
                                      const std::string& arr, uint8_t dayOfWeek) {
        return FindTrafficLeg(st_, file, 0, 0, refWeekHours, dep, arr, dayOfWeek);
    };
    MonthShortName = MonthFromLocale;
}

// A std::exception shows its what() text and anything else shows "Unknown error"; nothing
// propagates to the caller.
void TBoardEngine::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        view_.ShowError(e.what());
    } catch (...) {
        view_.ShowError("Unknown error");
    }
}

void TBoardEngine::Log(const std::string& text) { MainLogLine(st_, text); }

void TBoardEngine::Log(const char* text) { MainLogLine(st_, text); }

void TBoardEngine::StatusText(const std::string& text)
{
    // The status goes on the board when it exists, otherwise into panel 0 of the main window.
    if (view_.BoardExists())
        view_.SetBoardStatus(text, false);
    else
        view_.SetStatusPanel(0, text);
}

TAirportChoice ParseAirportChoice(const std::string& text)
{
    // The first four characters are the ICAO and the name starts after the separator at index 4:
    // "EGLL-London Heathrow" gives "EGLL" and "London Heathrow". A text of five characters or
    // fewer gives an empty name.
    return {text.substr(0, 4), text.size() > 5 ? text.substr(5) : std::string()};
}

void TBoardEngine::RunAirList(int32_t& result)
{
    struct Batch {
        TDataModule& dm;
        ~Batch() { dm.EndTableLookups(); }
    } batch{dm_};
    dm_.BeginTableLookups();
    ScanLiveAirports(st_, st_.hSimConnect, result, Lookups.AirportDescription);
}

// --- "Monitor live" ---------------------------------------------------------------------

void TBoardEngine::MonitorLive()
{
    // The ICAO and name come from the live list when it is allowed, otherwise from the airport
    // table.
    if (view_.LiveAirportsAllowed()) {
        const TAirportChoice choice = ParseAirportChoice(view_.LiveAirportChoiceText());
        st_.SelectedIcao = choice.icao;
        st_.AirportName = choice.name;
    } else {
        st_.SelectedIcao = view_.TableAirportChoiceCode();
        st_.AirportName = view_.TableAirportChoiceText();
    }
    if (!view_.BoardExists()) view_.CreateBoardWindow(st_.AirportName);
    view_.ShowAirportPicture(st_.FlagPath, st_.SelectedIcao);
    view_.BringUpBoardWindow();
    view_.SetAvailable(ViewItem::DisplayChoice, true);
    view_.HideMainWindow();
    // The boards are filled before the user sees them wait for the first interval.
    UpdateClock();
    RunScan();
    view_.ApplyBoardStaysOnTop();
    view_.RestartTimer(EngineTimer::ScanTimer);
    view_.RestartTimer(EngineTimer::ClockTimer);
    view_.SetTimerEnabled(EngineTimer::SwapTimer, view_.DisplayChoice() > 1);
}

void TBoardEngine::FollowTableAirport(const std::string& oldCode, const std::optional<TAirportChoice>& now)
{
    // Only a board driven by the table choice that still shows oldCode follows the change; an
    // empty oldCode changes nothing.
    if (oldCode.empty() || view_.LiveAirportsAllowed() || st_.SelectedIcao != oldCode)
        return;  // the board shows another airport
    if (!now) {
        // Rather no airport than a stale name.
        st_.SelectedIcao.clear();
        st_.AirportName.clear();
        if (view_.BoardExists()) view_.SetBoardAirport("No airport selected");
        return;
    }
    // The board title is rewritten only when the name differs and the board exists; the state
    // takes the new values either way.
    if (now->name != st_.AirportName && view_.BoardExists()) view_.SetBoardAirport(now->name);
    st_.AirportName = now->name;
    st_.SelectedIcao = now->icao;
}

// --- scan -------------------------------------------------------------------------------

void TBoardEngine::RunScan()
{
    Guarded([this] { ScanTick(); });
}

void TBoardEngine::ScanTick()
{
    // These controls are off for the whole scan and come back at its end according to
    // SimConnected.
    for (ViewItem c : {ViewItem::MonitorLive, ViewItem::RefreshLiveAirports, ViewItem::TableAirportChoice,
                       ViewItem::LiveAirportChoice})
        view_.SetAvailable(c, false);
    if (view_.BoardExists()) view_.SetBoardStatus(" Collecting data...", true);

    // The lock is taken after the status text, so the "Collecting" text is shown before any wait
    // for the mutex.
    std::lock_guard<std::recursive_mutex> lock(st_.hMutex);
    DropQueuedReplies(st_, st_.hSimConnect);
    if (st_.UserFlightEnabled) UserCarryOver();
    // A scan reads a thousand records: last scan's are kept to be filled again.
    for (auto& rec : st_.AIAircraftList) st_.SpareAircraft.push_back(std::move(rec));
    // The list now holds only moved-from pointers; clear drops them, and the records live on in
    // SpareAircraft.
    st_.AIAircraftList.clear();
    st_.AirportList.clear();
    view_.SetLiveAirports({});

    Log(kLogScanCheck);
    const bool frozen = CheckSimFrozen(st_.SimConnected);
    int32_t scanResult = 0;
    if (!frozen) {
        Log(kLogScanAirportsIn);
        RunAirList(scanResult);
        Log(kLogScanAirportsOut);
        view_.SetLiveAirports(st_.AirportList);
    }
    // Three outcomes follow. Running with a zero result rebuilds the boards. Frozen shows the
    // frozen text. Running with a non-zero result leaves the boards as they were, and only the
    // closing steps run.
    if (!frozen && scanResult == 0) {
        RebuildBoards();
    } else if (frozen) {
        Log(kLogScanFrozen);
        if (view_.BoardExists()) {
            view_.SetBoardStatus(kFrozenText, false);
            view_.RepaintBoard();
        } else {
            view_.SetStatusPanel(0, kFrozenText);
        }
        view_.SetAvailable(ViewItem::Connect, false);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, true);
        view_.SetAvailable(ViewItem::MonitorLive, true);
    }

    if (view_.BoardExists()) {
        view_.SetBoardStatus(" ", true);
        view_.RepaintBoardClock();
        view_.RefreshGrids();
    }
    // SimConnected may have been changed by CheckSimFrozen in this scan, so the buttons follow the
    // link state as it now stands.
    if (st_.SimConnected) {
        for (ViewItem c : {ViewItem::MonitorLive, ViewItem::RefreshLiveAirports, ViewItem::TableAirportChoice,
                           ViewItem::LiveAirportChoice})
            view_.SetAvailable(c, true);
    } else {
        view_.SetAvailable(ViewItem::Connect, true);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, false);
        view_.SetAvailable(ViewItem::MonitorLive, false);
    }
    Log(kLogScanEnd);
}

void TBoardEngine::RebuildBoards()
{
    // The user-flight item follows whether a GPS flight plan is active, checked once per rebuild.
    st_.UserFlightAvailable = IsGpsFlightPlanActive(st_, st_.hSimConnect);
    view_.SetAvailable(ViewItem::UserFlight, st_.UserFlightAvailable);
    Log(kLogScanFilling);

    ControlsOff controls;
    for (TClientDataSet* ds : {&dm_.Departures, &dm_.Arrivals}) {
        // A set that was never opened is created first, then its controls are disabled and it is
        // closed and recreated, so the rebuild starts from empty rows. Controls stay disabled
        // until controls goes out of scope at the end of the method.
        if (!ds->Active()) dm_.CreateBoardDataSet(*ds);
        controls.Disable(*ds);
        ds->Close();
        dm_.CreateBoardDataSet(*ds);
    }
    struct Batch {
        TDataModule& dm;
        ~Batch() { dm.EndTableLookups(); }
    } batch{dm_};
    dm_.BeginTableLookups();
    // Indexes, not iterators: a guess reads the whole list while a record is changed.
    for (size_t i = 0; i < st_.AIAircraftList.size(); ++i) {
        TAIAircraft& rec = *st_.AIAircraftList[i];
        // ObjectID > 1 leaves out the user's own aircraft, which has ObjectID 1, and records with
        // ID 0; an aircraft can give both a departure row and an arrival row.
        if (rec.DepAirport == st_.SelectedIcao && rec.ObjectID > 1) DepartureRow(rec);
        if (rec.ArrAirport == st_.SelectedIcao && rec.ObjectID > 1) ArrivalRow(rec);
    }
    // The user's flight rows are added last, after every AI row.
    if (st_.UserFlightEnabled) UserRows();
}

namespace {

// ETD/ETA come from the simulator as 32-bit counts: added in 64 bits, and a sum
// past the 32-bit range saturates, which no clock text takes as a valid time.
int32_t ScheduledSecs(int32_t fromNow, int32_t zuluSecs)
{
    // Example: fromNow 2000000000 plus zulu 200000000 is 2200000000, beyond INT32_MAX, so the
    // result is 2147483647.
    const int64_t sum = static_cast<int64_t>(fromNow) + zuluSecs;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The gate is the parking text before its first comma; none without a comma.
std::string SlotOf(const std::string& parking)
{
    // Example: "A 5,HEAVY" gives "A 5"; a text with no comma gives an empty slot.
    const size_t comma = parking.find(',');
    return comma == std::string::npos ? std::string() : parking.substr(0, comma);
}

}  // namespace

void TBoardEngine::DepartureRow(TAIAircraft& rec)
{
    Log(kLogScanDepartureSearch);
    // A departure row shows the destination airport; the scheduled time is the ETD added to the
    // zulu seconds.
    const std::string airport = Lookups.AirportDescription(rec.ArrAirport);
    const int32_t sched = ScheduledSecs(rec.EtdSecs, st_.ZuluSecs);
    const std::string remark = BoardRemark(&rec, st_.ZuluSecs, sched, true, thresholds_);
    const std::string code = Lookups.AirlineIATA(rec.AtcAirline);
    std::string time;
    const bool valid = FormatClockSecs(sched, time);
    // Only a sleeping aircraft with a valid time gets the traffic-file search; the others keep the
    // FlightNo they were scanned with.
    if (rec.StateCode == kStateSleep && valid) {
        const std::string file = Lookups.AircraftTrafficFile(rec.Title);
        time = RoundClockTo5Min(time);
        // The rounded time reads "hh:mm".
        const int hours = (time[0] - '0') * 10 + (time[1] - '0');
        const int minutes = (time[3] - '0') * 10 + (time[4] - '0');
        // Week hour from the day of week and the rounded clock: day 2 at "14:35" gives 2 * 24 + 14
        // + 35 / 60, about 62.58.
        const float refWeekHours =
            static_cast<float>(st_.FSDayOfWeek * 24 + hours) + static_cast<float>(minutes) / 60.0f;
        // An empty name can name no traffic file: the search would find nothing.
        TrafficLegInfo info;
        if (!file.empty())
            info = Lookups.FlightPlanSearch(file, refWeekHours, CText(rec.DepAirport), CText(rec.ArrAirport),
                                            static_cast<uint8_t>(st_.FSDayOfWeek));
        // A positive number from the search wins; otherwise GuessFlightNumber supplies one, and
        // the result is stored back into the record.
        rec.FlightNo = info.FlightNo > 0 ? info.FlightNo : GuessFlightNumber(&rec, st_.AIAircraftList, GuessClock);
    }
    const std::string flightNo = std::to_string(rec.FlightNo);
    if (st_.Debug)  // a text nothing keeps is not built
        Log(std::string(kLogScanDepartureRow) + rec.AtcAirline + code + " " + flightNo + airport + time + remark +
            rec.AtcType);
    const std::string slot = SlotOf(rec.Parking);
    // A time that does not format adds no row, but a FlightNo set above stays in the record.
    if (valid) AddDeparture(rec.AtcAirline, code + " " + flightNo, airport, time, remark, rec.AtcModel, slot);
}

void TBoardEngine::ArrivalRow(TAIAircraft& rec)
{
    Log(kLogScanArrivalSearch);
    // Arrivals show the origin airport and use the ETA; no flight-plan search is made, so FlightNo
    // stays as scanned.
    const std::string airport = Lookups.AirportDescription(rec.DepAirport);
    const int32_t sched = ScheduledSecs(rec.EtaSecs, st_.ZuluSecs);
    const std::string remark = BoardRemark(&rec, st_.ZuluSecs, sched, false, thresholds_);
    const std::string code = Lookups.AirlineIATA(rec.AtcAirline);
    std::string time;
    const bool valid = FormatClockSecs(sched, time);
    const std::string flightNo = std::to_string(rec.FlightNo);
    if (st_.Debug)
        Log(std::string(kLogScanArrivalRow) + rec.AtcAirline + code + " " + flightNo + airport + time + remark +
            rec.AtcType);
    const std::string slot = SlotOf(rec.Parking);
    if (valid) AddArrival(rec.AtcAirline, code + " " + flightNo, airport, time, remark, rec.AtcModel, slot);
}

bool TBoardEngine::CheckSimFrozen(bool& connected)
{
    std::lock_guard<std::recursive_mutex> lock(st_.hMutex);
    int32_t result = 0;
    const bool frozen = IsSimFrozen(st_, st_.hSimConnect, result);
    if (frozen) {
        // connected is changed only when frozen, and becomes false only when the query result is
        // negative.
        connected = result >= 0;
        return true;
    }
    view_.SetAvailable(ViewItem::Connect, false);
    // The swap timer runs again only for display choices of 2 or more, and only while the board
    // exists.
    if (view_.BoardExists()) view_.SetTimerEnabled(EngineTimer::SwapTimer, view_.DisplayChoice() >= 2);
    return false;
}

void TBoardEngine::AppendRow(TClientDataSet& ds, const char* logText, const std::string& airline,
                             const std::string& flight, const std::string& airport, const std::string& time,
                             const std::string& remarks, const std::string& model, const std::string& slot)
{
    AppendBoardRow(ds, airline, flight, airport, time, remarks, model, slot);
    // The entry is logged after the append, so a throwing append leaves no "Added" entry.
    Log(logText);
}

void TBoardEngine::AddDeparture(const std::string& airline, const std::string& flight, const std::string& airport,
                                const std::string& time, const std::string& remarks, const std::string& model,
                                const std::string& slot)
{
    AppendRow(dm_.Departures, kLogDepartureAdded, airline, flight, airport, time, remarks, model, slot);
}

void TBoardEngine::AddArrival(const std::string& airline, const std::string& flight, const std::string& airport,
                              const std::string& time, const std::string& remarks, const std::string& model,
                              const std::string& slot)
{
    AppendRow(dm_.Arrivals, kLogArrivalAdded, airline, flight, airport, time, remarks, model, slot);
}

// --- clock ------------------------------------------------------------------------------

void TBoardEngine::UpdateClock()
{
    Guarded([this] { ClockTick(); });
}

void TBoardEngine::ClockTick()
{
    // Indexed by the simulator's day of week, 0 = Sunday; used only when the day is within 0 to 6.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

    std::lock_guard<std::recursive_mutex> lock(st_.hMutex);
    DropQueuedReplies(st_, st_.hSimConnect);
    Log(kLogTickCheck);
    const bool frozen = CheckSimFrozen(st_.SimConnected);
    if (!frozen) {
        Log(kLogTickRunning);
        // Values no reply wrote keep this mark.
        constexpr int32_t kUnset = INT32_MIN;
        int32_t dayOfWeek = kUnset, year = kUnset, dayOfMonth = kUnset, month = kUnset, tzMinutes = kUnset,
                localSecs = kUnset, zuluSecs = kUnset;
        const int32_t result =
            GetSimDateTime(st_, st_.hSimConnect, dayOfWeek, year, dayOfMonth, month, tzMinutes, localSecs, zuluSecs);
        // On a failed query the tick stops here, leaving SimConnected, the buttons, the timer
        // interval and the clock repaint unchanged.
        if (result < 0) return;
        // A read that took some other message set nothing: treat it as the failed query it
        // is, rather than show a clock that nothing set.
        if (dayOfWeek == kUnset && year == kUnset && dayOfMonth == kUnset && month == kUnset && tzMinutes == kUnset &&
            localSecs == kUnset && zuluSecs == kUnset)
            return;

        st_.ZuluSecs = zuluSecs;
        // A day out of range must not feed the week hour of the flight-plan search.
        const bool dayKnown = dayOfWeek >= 0 && dayOfWeek <= 6;
        if (dayKnown) st_.FSDayOfWeek = dayOfWeek;
        // Offset in whole hours, with the sign flipped and truncated: tzMinutes 300 gives -5, and
        // -90 gives 1.
        st_.UtcOffsetHours = -tzMinutes / 60;

        // A month outside 1 to 12 is shown as its number, for example "0".
        const std::string monthText = month >= 1 && month <= 12 ? MonthShortName(month) : std::to_string(month);
        st_.FSDateText = std::to_string(dayOfMonth) + " " + monthText + " " + std::to_string(year);
        std::string localText;
        FormatClockSecs(localSecs, localText);
        std::string clock = dayKnown ? std::string(kDays[dayOfWeek]) + " " : std::string();
        // Only a non-negative offset gets a "+"; a negative one carries its own minus, so 0 gives
        // "+0 UTC" and -5 gives "-5 UTC".
        clock += st_.FSDateText + " " + localText + " " + (st_.UtcOffsetHours >= 0 ? "+" : "") +
                 std::to_string(st_.UtcOffsetHours) + " UTC";

        view_.SetAvailable(ViewItem::Connect, false);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, true);
        view_.SetAvailable(ViewItem::MonitorLive, true);
        st_.SimConnected = true;
        if (view_.BoardExists()) {
            view_.SetBoardClock(clock);
            view_.SetBoardStatus("", false);
        }
        // A running simulator uses the normal clock interval; the frozen branch switches to the
        // waiting interval.
        view_.SetTimerInterval(EngineTimer::ClockTimer, kClockIntervalMs);
    } else {
        if (view_.BoardExists()) view_.SetBoardClock("Waiting to reconnect...");
        view_.SetAvailable(ViewItem::Connect, false);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, true);
        view_.SetAvailable(ViewItem::MonitorLive, true);
        StatusText(kFrozenText);
        Log(kLogTickFrozen);
        view_.SetTimerInterval(EngineTimer::ClockTimer, kClockWaitIntervalMs);
    }
    // Runs after either branch, so a frozen check that found the link lost also shows the no-link
    // state.
    if (!st_.SimConnected) {
        view_.SetAvailable(ViewItem::Connect, true);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, false);
        view_.SetAvailable(ViewItem::MonitorLive, false);
        StatusText(kNoLinkText);
    }
    if (view_.BoardExists()) view_.RepaintBoardClock();
}

// --- "Connect..." and the live airport list ---------------------------------------------------

void TBoardEngine::Reconnect()
{
    Guarded([this] {
        // A handle being replaced belongs to a link that failed: close it so its
        // connection is not left open until the program ends.
        if (st_.hSimConnect) {
            SimConnect_Close(st_.hSimConnect);
            st_.hSimConnect = nullptr;
        }
        // The link counts as open only when OpenSimLink leaves status at 0.
        int32_t status = 1;
        const std::string version = OpenSimLink(st_, &st_.hSimConnect, status);
        if (status != 0) {
            view_.SetStatusPanel(0, kNoLinkText);
            view_.SetAvailable(ViewItem::MonitorLive, false);
            view_.SetAvailable(ViewItem::Connect, true);
            view_.SetAvailable(ViewItem::RefreshLiveAirports, false);
            st_.SimConnected = false;
            return;
        }
        view_.SetStatusPanel(0, version);
        st_.AirportList.clear();
        view_.SetLiveAirports({});
        view_.SetStatusPanel(1, kReadingText);
        // The mutex is taken only after the status and list updates, and is held for the rest of
        // the reconnect, including the clock tick and the airport scan.
        std::lock_guard<std::recursive_mutex> lock(st_.hMutex);
        // Data definitions belong to a connection: the new one needs them before the
        // clock tick can ask for the date.
        DefineSimData(st_.hSimConnect);
        // The clock is refreshed now only when a board exists to show it.
        if (view_.BoardExists()) ClockTick();
        st_.UserFlightAvailable = IsGpsFlightPlanActive(st_, st_.hSimConnect);
        view_.SetAvailable(ViewItem::UserFlight, st_.UserFlightAvailable);
        int32_t ignored = 0;
        // The scan result is ignored here; the list is published whatever it holds.
        RunAirList(ignored);
        view_.SetLiveAirports(st_.AirportList);
        view_.SetStatusPanel(1, " ");
        view_.SetAvailable(ViewItem::MonitorLive, true);
        view_.SetAvailable(ViewItem::Connect, false);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, true);
        st_.SimConnected = true;
    });
}

void TBoardEngine::StartupAskSimulator()
{
    // Unlike the other entry points, this runs without Guarded or the mutex, so exceptions reach
    // the caller.
    DefineSimData(st_.hSimConnect);
    st_.UserFlightAvailable = IsGpsFlightPlanActive(st_, st_.hSimConnect);
    int32_t ignored = 0;
    RunAirList(ignored);
}

void TBoardEngine::RefreshLiveAirports()
{
    Guarded([this] {
        view_.SetStatusPanel(1, kReadingText);
        view_.SetAvailable(ViewItem::RefreshLiveAirports, false);
        std::lock_guard<std::recursive_mutex> lock(st_.hMutex);
        // The button comes back on every way out, so a failure cannot leave it dead.
        struct Done {
            IBoardView& view;
            ~Done()
            {
                view.SetAvailable(ViewItem::RefreshLiveAirports, true);
                view.SetStatusPanel(1, "");
            }
        } done{view_};
        // With no link, no scan is made and the list already held is published again.
        if (st_.SimConnected) {
            DropQueuedReplies(st_, st_.hSimConnect);
            int32_t ignored = 0;
            RunAirList(ignored);
        }
        view_.SetLiveAirports(st_.AirportList);
    });
}

// --- intervals, swap, display choice, response time -----------------------------

void TBoardEngine::SetScanInterval(int minutes)
{
    // Accepts 1 to 4 minutes, so 3 gives 180000 ms; anything else leaves the interval unchanged.
    if (minutes >= 1 && minutes <= 4) view_.SetTimerInterval(EngineTimer::ScanTimer, minutes * 60000);
}

void TBoardEngine::SetSwapInterval(int minutes)
{
    // Accepts 2 to 6 minutes; anything else leaves the swap interval unchanged.
    if (minutes >= 2 && minutes <= 6) view_.SetTimerInterval(EngineTimer::SwapTimer, minutes * 60000);
}

void TBoardEngine::SwapBoards()
{
    Guarded([this] {
        if (!view_.BoardExists()) return;
        // Each call flips between the departure board and the arrival board.
        st_.DeparturesShown = !st_.DeparturesShown;
        view_.ShowBoard(st_.DeparturesShown);
        view_.RefreshGrids();
        view_.RepaintBoard();
    });
}

void TBoardEngine::ApplyDisplayChoice()
{
    Guarded([this] {
        if (!view_.BoardExists()) return;
        const int choice = view_.DisplayChoice();
        // Choice 0 shows departures and 1 shows arrivals, both with swapping off; 2 or more turns
        // swapping on. A negative choice changes only the status and the repaint.
        if (choice == 0 || choice == 1) {
            st_.DeparturesShown = choice == 0;
            view_.SetTimerEnabled(EngineTimer::SwapTimer, false);
            view_.ShowBoard(st_.DeparturesShown);
        } else if (choice >= 2) {
            view_.SetTimerEnabled(EngineTimer::SwapTimer, true);
        }
        view_.SetBoardStatus("", false);
        view_.RepaintBoard();
    });
}

void TBoardEngine::MeasureResponseTime()
{
    Guarded([this] {
        int32_t err = 0;
        const float secs = GetSimResponseTime(st_, &st_.hSimConnect, err);
        // Any non-zero err shows "-1" in place of a time.
        if (err != 0) {
            view_.SetResponseTimeText("-1");
            return;
        }
        QLocale locale;
        // Up to 15 significant digits in 'g' format, with no group separator, in the default
        // locale's decimal form.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        view_.SetResponseTimeText(locale.toString(static_cast<double>(secs), 'g', 15).toLocal8Bit().toStdString());
    });
}
