#include "standin/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace standin {

namespace {

constexpr int64_t kDay = 86400;

// Reads one JSON object with field paths for the error messages.
class Reader {
public:
    Reader(const QJsonObject& o, std::string path, const std::string& file) : o_(o), path_(std::move(path)), file_(file)
    {}

    // Never returns, which lets the getters below end on a Fail call without a return statement.
    [[noreturn]] void Fail(const QString& key, const std::string& what) const
    {
        throw WorldError(file_ + ": " + Where(key) + ": " + what);
    }
    // Nested fields read as dotted paths: key rate in the Reader at "clock" gives "clock.rate".
    std::string Where(const QString& key) const
    {
        return path_.empty() ? key.toStdString() : path_ + "." + key.toStdString();
    }
    // A key set to null counts as absent, so it takes the default or fails as missing.
    bool Has(const QString& key) const { return o_.contains(key) && !o_.value(key).isNull(); }

    // Whole numbers are accepted as text and printed without a fraction, so 1234 gives "1234".
    // Strings are narrowed to Latin-1.
    std::string Text(const QString& key, bool required = false, const std::string& def = {}) const
    {
        if (!Has(key)) {
            if (required) Fail(key, "missing");
            return def;
        }
        const QJsonValue v = o_.value(key);
        if (v.isString()) return v.toString().toLatin1().toStdString();
        if (v.isDouble() && std::trunc(v.toDouble()) == v.toDouble())
            return std::to_string(static_cast<long long>(v.toDouble()));
        Fail(key, "expected a text");
    }
    double Number(const QString& key, double def) const
    {
        if (!Has(key)) return def;
        const QJsonValue v = o_.value(key);
        if (!v.isDouble()) Fail(key, "expected a number");
        return v.toDouble();
    }
    // true and false give 1 and 0 without the range check. Numbers must be whole and within lo..hi
    // inclusive, so 2.5 or hi+1 fails.
    int32_t Int(const QString& key, int32_t def, int32_t lo, int32_t hi) const
    {
        if (!Has(key)) return def;
        const QJsonValue v = o_.value(key);
        if (v.isBool()) return v.toBool() ? 1 : 0;
        const double d = Number(key, def);
        if (std::trunc(d) != d || d < lo || d > hi)
            Fail(key, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return static_cast<int32_t>(d);
    }
    // Accepts the numbers 0 and 1 as well as JSON booleans.
    bool Bool(const QString& key, bool def) const
    {
        if (!Has(key)) return def;
        const QJsonValue v = o_.value(key);
        if (v.isBool()) return v.toBool();
        if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) return v.toDouble() != 0;
        Fail(key, "expected true or false");
    }
    // An absent optional object yields an empty one, so a Reader over it hands out the default for
    // every field.
    QJsonObject Object(const QString& key, bool required) const
    {
        if (!Has(key)) {
            if (required) Fail(key, "missing");
            return {};
        }
        if (!o_.value(key).isObject()) Fail(key, "expected an object");
        return o_.value(key).toObject();
    }
    QJsonArray Array(const QString& key) const
    {
        if (!Has(key)) return {};
        if (!o_.value(key).isArray()) Fail(key, "expected a list");
        return o_.value(key).toArray();
    }
    // "HH:MM" or "HH:MM:SS", UTC time of day.
    int32_t TimeOfDay(const QString& key) const
    {
        const std::string s = Text(key, true);
        static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
        const auto m = re.match(QString::fromStdString(s));
        if (m.hasMatch()) {
            const int h = m.captured(1).toInt(), mi = m.captured(2).toInt();
            const int se = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
            // Hours 0 to 23, minutes and seconds 0 to 59, returned as seconds since midnight:
            // "06:45" gives 24300. "24:00" fails.
            if (h < 24 && mi < 60 && se < 60) return h * 3600 + mi * 60 + se;
        }
        Fail(key, "expected a UTC time of day \"HH:MM\" or \"HH:MM:SS\", got \"" + s + "\"");
    }
    const QJsonObject& Obj() const { return o_; }
    const std::string& Path() const { return path_; }
    const std::string& File() const { return file_; }

private:
    QJsonObject o_;
    std::string path_;
    // Held by reference, so the file name must outlive the Reader; ParseWorld's Readers all borrow
    // its fileName parameter.
    const std::string& file_;
};

// Booleans become the numbers 1 and 0, since simvar values are either text or numbers.
SimValue JsonToValue(const Reader& r, const QString& key, const QJsonValue& v)
{
    if (v.isString()) return SimValue::Text(v.toString().toLatin1().toStdString());
    if (v.isDouble()) return SimValue::Num(v.toDouble());
    if (v.isBool()) return SimValue::Num(v.toBool() ? 1 : 0);
    r.Fail(key, "expected a number or a text");
}

// Every identity field is optional and defaults to empty.
void ReadIdentity(const Reader& r, std::string& title, std::string& airline, std::string& atcType,
                  std::string& atcModel, std::string& atcId, std::string& flightNumber)
{
    title = r.Text("title");
    airline = r.Text("airline");
    atcType = r.Text("atcType");
    atcModel = r.Text("atcModel");
    atcId = r.Text("atcId");
    flightNumber = r.Text("flightNumber");
}

int32_t ClampI32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Rounds toward negative infinity, unlike /. FloorDiv(-1, 86400) is -1, not 0, so times before
// 1970 land on the right day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

World ParseWorld(const std::string& json, const std::string& baseDir, const std::string& fileName)
{
    QJsonParseError err{};
    const QByteArray bytes = QByteArray::fromStdString(json);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        // Report a line and column rather than a byte offset.
        int line = 1, col = 1;
        for (int i = 0; i < err.offset && i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw WorldError(fileName + ": not valid JSON at line " + std::to_string(line) + ", column " +
                         std::to_string(col) + ": " + err.errorString().toStdString());
    }
    if (!doc.isObject()) throw WorldError(fileName + ": the top level must be a JSON object");

    World w;
    const Reader top(doc.object(), "", fileName);

    // The clock object is required; without it Fail reports clock as missing.
    const Reader clock(top.Object("clock", true), "clock", fileName);
    {
        const std::string start = clock.Text("utcStart", true);
        QDateTime dt = QDateTime::fromString(QString::fromStdString(start), Qt::ISODate);
        if (!dt.isValid())
            clock.Fail("utcStart", "expected a date and time like \"2010-02-14T06:45:00Z\", got \"" + start + "\"");
        // ISO text without a zone parses as local time and is reinterpreted as UTC. A Z or an
        // explicit offset is kept as given.
        if (dt.timeSpec() == Qt::LocalTime) dt.setTimeSpec(Qt::UTC);  // no zone given: UTC
        w.clock.utcStart = dt.toSecsSinceEpoch();
        // The offset is limited to 14 hours either way.
        w.clock.zoneOffsetMinutes = clock.Int("zoneOffsetMinutes", 0, -14 * 60, 14 * 60);
        w.clock.rate = clock.Number("rate", 1.0);
        // The negated test rejects 0 and negative rates; the upper bound is 1000 times real time.
        if (!(w.clock.rate > 0) || w.clock.rate > 1000)
            clock.Fail("rate", "expected a number above 0 and at most 1000");
    }
    w.simRunning = top.Bool("simRunning", true);

    // The user object is optional; without it, every user field takes its default.
    const Reader user(top.Object("user", false), "user", fileName);
    {
        UserAircraft& u = w.user;
        ReadIdentity(user, u.title, u.airline, u.atcType, u.atcModel, u.atcId, u.flightNumber);
        u.departure = user.Text("departure");
        u.arrival = user.Text("arrival");
        // The user's airport defaults to the departure airport, and FlightsNearUser matches
        // flights against it.
        u.airport = user.Text("airport", false, u.departure);
        u.parking = user.Text("parking");
        u.state = user.Text("state");
        u.ifr = user.Int("ifr", 1, -1000000, 1000000);
        const std::string plan = user.Text("flightPlanFile");
        // A relative plan path resolves against the world file's directory and is normalised, so
        // plans/a.pln beside /w/world.json gives /w/plans/a.pln.
        if (!plan.empty())
            u.flightPlanFile =
                QDir::cleanPath(
                    QDir(QString::fromStdString(baseDir)).absoluteFilePath(QString::fromLatin1(plan.c_str())))
                    .toLatin1()
                    .toStdString();
        const QJsonObject vars = user.Object("simvars", false);
        const Reader varsReader(vars, "user.simvars", fileName);
        // Simvar names are stored upper-cased and trimmed, the form that sessions look them up by.
        // Keys that differ only in case or surrounding blanks collapse into one entry.
        for (auto it = vars.begin(); it != vars.end(); ++it)
            u.simvars[UpperDatumName(it.key().toLatin1().toStdString())] =
                JsonToValue(varsReader, it.key(), it.value());
    }

    const QJsonArray flights = top.Array("flights");
    // Each flight must be an object with departure, arrival and both times; everything else is
    // optional.
    for (qsizetype i = 0; i < flights.size(); ++i) {
        const std::string path = "flights[" + std::to_string(i) + "]";
        if (!flights[i].isObject()) throw WorldError(fileName + ": " + path + ": expected an object");
        const Reader fr(flights[i].toObject(), path, fileName);
        AIFlight f;
        ReadIdentity(fr, f.title, f.airline, f.atcType, f.atcModel, f.atcId, f.flightNumber);
        f.departure = fr.Text("departure", true);
        f.arrival = fr.Text("arrival", true);
        f.departureTime = fr.TimeOfDay("departureTime");
        f.arrivalTime = fr.TimeOfDay("arrivalTime");
        // Minutes from -600 to 1440, stored as seconds, so 15 gives 900.
        f.delaySecs = fr.Int("delayMinutes", 0, -600, 24 * 60) * 60;
        f.parking = fr.Text("parking");
        f.ifr = fr.Int("ifr", 1, -1000000, 1000000);
        // Without days the flight keeps its default. With days, each number n sets bit 1<<n, so
        // [1,5] gives 0b100010; an empty list is refused.
        if (fr.Has("days")) {
            f.days = 0;
            const QJsonArray days = fr.Array("days");
            for (const QJsonValue& d : days) {
                if (!d.isDouble() || d.toDouble() < 0 || d.toDouble() > 6 || std::trunc(d.toDouble()) != d.toDouble())
                    fr.Fail("days", "expected weekday numbers from 0 (Sunday) to 6");
                f.days |= static_cast<uint8_t>(1u << static_cast<int>(d.toDouble()));
            }
            if (f.days == 0) fr.Fail("days", "lists no weekday");
        }
        w.flights.push_back(std::move(f));
    }
    return w;
}

// A directory stands for the world.json inside it. The file's own directory becomes the base for
// relative flight-plan paths.
World LoadWorld(const std::string& dirOrFile)
{
    QFileInfo info(QString::fromLocal8Bit(dirOrFile.c_str()));
    if (info.isDir()) info = QFileInfo(QDir(info.filePath()).filePath(QStringLiteral("world.json")));
    const std::string name = info.filePath().toLocal8Bit().toStdString();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        throw WorldError(name + ": cannot read the world file: " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    return ParseWorld(data.toStdString(), info.absolutePath().toStdString(), name);
}

// ---- the day of a flight ----

FlightNow DeriveFlight(const AIFlight& f, int64_t now)
{
    // An arrival at or before the departure time means the flight lands the next day: 23:00 to
    // 01:00 lasts 7200 s.
    int64_t duration = f.arrivalTime - f.departureTime;
    if (duration <= 0) duration += kDay;

    // First leg by weekday that has not ended yet; look back far enough for long delays.
    int64_t dep = 0;
    // Scans from three days back to eight days ahead and takes the earliest operating day whose
    // delayed leg and closing phases have not all passed. Eight days ahead always reach every
    // weekday.
    const int64_t today = FloorDiv(now, kDay);
    for (int64_t day = today - 3; day <= today + 8; ++day) {
        // day % 7 is negative before 1970, so adding 11 (Thursday's 4 plus 7) keeps the result in
        // 0..6 with Sunday as 0: day 0 gives 4, day -1 gives 3.
        const int weekday = static_cast<int>(((day % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        if (!(f.days & (1u << weekday))) continue;
        const int64_t d = day * kDay + f.departureTime;
        if (d + f.delaySecs + duration + phase::End > now) {
            dep = d;
            break;
        }
    }

    // dep and arr are scheduled times, and etd and eta are measured from them; the state and
    // whereabouts use the delayed aDep and aArr.
    const int64_t arr = dep + duration;
    const int64_t aDep = dep + f.delaySecs, aArr = arr + f.delaySecs;
    FlightNow r;
    r.departure = dep;
    r.etdSecs = ClampI32(dep - now);
    r.etaSecs = ClampI32(arr - now);

    const int64_t t = now;
    // Phases are tested in time order against offsets from the delayed departure and arrival, so
    // the first test that holds names the state.
    if (t < aDep - phase::PreflightBefore)
        r.state = "sleep";
    else if (t < aDep)
        r.state = "preflight support";
    else if (t < aDep + phase::PushBack2)
        r.state = "push back 1";
    else if (t < aDep + phase::TaxiOut)
        r.state = "push back 2";
    else if (t < aDep + phase::Takeoff1)
        r.state = "taxi out";
    else if (t < aDep + phase::Takeoff2)
        r.state = "takeoff 1";
    else if (t < aDep + phase::Enroute)
        r.state = "takeoff 2";
    else if (t < aArr - phase::LandingBefore)
        r.state = "enroute";
    else if (t < aArr + phase::Rollout)
        r.state = "landing";
    else if (t < aArr + phase::TaxiIn)
        r.state = "rollout";
    else if (t < aArr + phase::Shutdown)
        r.state = "taxi in";
    else
        r.state = "shutdown";

    // A flight is at its arrival airport only from NearBeforeArrival before its delayed arrival
    // and once past the midpoint of the delayed leg. So a leg shorter than that window does not
    // show at arrival until half of it has passed.
    if (t >= aArr - phase::NearBeforeArrival && 2 * t >= aDep + aArr)
        r.where = Whereabouts::AtArrival;
    else if (t < aDep + phase::Enroute + phase::NearAfterTakeoff)
        r.where = Whereabouts::AtDeparture;
    else
        r.where = Whereabouts::Away;
    return r;
}

// ---- clock ----

int64_t SimClock::UtcNowMs(int64_t realMs) const
{
    // Simulator ms since utcStart are the frozen total plus, while running, the real time since
    // the last start scaled by rate: rate 2 adds 3000 after 1500 real ms.
    double sim = frozenSimMs_;
    if (running_) sim += static_cast<double>(realMs - startedRealMs_) * cfg_.rate;
    return cfg_.utcStart * 1000 + static_cast<int64_t>(sim);
}

void SimClock::SetRunning(bool running, int64_t realMs)
{
    // A repeated call with the same state is ignored, so the start time is not reset. Stopping
    // folds the scaled elapsed time into frozenSimMs_.
    if (running == running_) return;
    if (running) {
        startedRealMs_ = realMs;
    } else {
        frozenSimMs_ += static_cast<double>(realMs - startedRealMs_) * cfg_.rate;
    }
    running_ = running;
}

// Splits seconds since 1970 into the time of day and the civil date via std::chrono; the weekday
// uses C encoding, with 0 for Sunday. -1 gives 86399 s on 1969-12-31, weekday 3.
CalendarTime ToCalendar(int64_t secs)
{
    using namespace std::chrono;
    const int64_t days = FloorDiv(secs, kDay);
    const sys_days sd{std::chrono::days{days}};
    const year_month_day ymd{sd};
    const weekday wd{sd};
    return CalendarTime{static_cast<int32_t>(secs - days * kDay), static_cast<int32_t>(wd.c_encoding()),
                        static_cast<int32_t>(unsigned(ymd.day())), static_cast<int32_t>(unsigned(ymd.month())),
                        static_cast<int32_t>(int(ymd.year()))};
}

// ---- datums ----

std::string UpperDatumName(const std::string& name)
{
    // Only ASCII a to z are changed and only spaces are trimmed. An all-blank name gives an empty
    // string.
    std::string s = name;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Blanks around the name do not matter to the simulator.
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

namespace {

// Exactly one of user and flight is set: UserDatum sets user and FlightDatum sets flight.
struct Ctx {
    const World& w;
    int64_t now;
    const UserAircraft* user;  // null for an AI flight
    const AIFlight* flight;
};

using Getter = std::function<SimValue(const Ctx&)>;

SimValue Ident(const Ctx& c, std::string UserAircraft::*u, std::string AIFlight::*f)
{
    return SimValue::Text(c.user ? c.user->*u : c.flight->*f);
}

// zoneOffsetMinutes is added to UTC, so +60 turns 23:30 UTC into 00:30 of the next local day.
CalendarTime Local(const Ctx& c) { return ToCalendar(c.now + int64_t{c.w.clock.zoneOffsetMinutes} * 60); }

// TIME ZONE OFFSET reports seconds with the sign reversed, so +60 minutes gives -3600. Entries
// with a null getter are known names answered only from the user's simvars, else with 0.
const std::map<std::string, Getter>& Datums()
{
    static const std::map<std::string, Getter> table = {
        {"TITLE", [](const Ctx& c) { return Ident(c, &UserAircraft::title, &AIFlight::title); }},
        {"ATC AIRLINE", [](const Ctx& c) { return Ident(c, &UserAircraft::airline, &AIFlight::airline); }},
        {"ATC TYPE", [](const Ctx& c) { return Ident(c, &UserAircraft::atcType, &AIFlight::atcType); }},
        {"ATC MODEL", [](const Ctx& c) { return Ident(c, &UserAircraft::atcModel, &AIFlight::atcModel); }},
        {"ATC ID", [](const Ctx& c) { return Ident(c, &UserAircraft::atcId, &AIFlight::atcId); }},
        {"ATC FLIGHT NUMBER",
         [](const Ctx& c) { return Ident(c, &UserAircraft::flightNumber, &AIFlight::flightNumber); }},
        {"AI TRAFFIC FROMAIRPORT",
         [](const Ctx& c) { return Ident(c, &UserAircraft::departure, &AIFlight::departure); }},
        {"AI TRAFFIC TOAIRPORT", [](const Ctx& c) { return Ident(c, &UserAircraft::arrival, &AIFlight::arrival); }},
        {"AI TRAFFIC ASSIGNED PARKING",
         [](const Ctx& c) { return Ident(c, &UserAircraft::parking, &AIFlight::parking); }},
        {"AI TRAFFIC STATE",
         [](const Ctx& c) { return SimValue::Text(c.user ? c.user->state : DeriveFlight(*c.flight, c.now).state); }},
        {"AI TRAFFIC ETD",
         [](const Ctx& c) { return SimValue::Num(c.user ? 0 : DeriveFlight(*c.flight, c.now).etdSecs); }},
        {"AI TRAFFIC ETA",
         [](const Ctx& c) { return SimValue::Num(c.user ? 0 : DeriveFlight(*c.flight, c.now).etaSecs); }},
        {"AI TRAFFIC ISIFR", [](const Ctx& c) { return SimValue::Num(c.user ? c.user->ifr : c.flight->ifr); }},
        {"EXIT TYPE", [](const Ctx&) { return SimValue::Num(0); }},
        {"TIME ZONE OFFSET", [](const Ctx& c) { return SimValue::Num(-60.0 * c.w.clock.zoneOffsetMinutes); }},
        {"ZULU TIME", [](const Ctx& c) { return SimValue::Num(ToCalendar(c.now).secsOfDay); }},
        {"ZULU DAY OF WEEK", [](const Ctx& c) { return SimValue::Num(ToCalendar(c.now).dayOfWeek); }},
        {"ZULU DAY OF MONTH", [](const Ctx& c) { return SimValue::Num(ToCalendar(c.now).dayOfMonth); }},
        {"ZULU MONTH OF YEAR", [](const Ctx& c) { return SimValue::Num(ToCalendar(c.now).month); }},
        {"ZULU YEAR", [](const Ctx& c) { return SimValue::Num(ToCalendar(c.now).year); }},
        {"LOCAL TIME", [](const Ctx& c) { return SimValue::Num(Local(c).secsOfDay); }},
        {"LOCAL DAY OF WEEK", [](const Ctx& c) { return SimValue::Num(Local(c).dayOfWeek); }},
        {"LOCAL DAY OF MONTH", [](const Ctx& c) { return SimValue::Num(Local(c).dayOfMonth); }},
        {"LOCAL MONTH OF YEAR", [](const Ctx& c) { return SimValue::Num(Local(c).month); }},
        {"LOCAL YEAR", [](const Ctx& c) { return SimValue::Num(Local(c).year); }},
        // GPS and motion: the user's values from the world file, 0 for AI aircraft.
        {"GPS IS ACTIVE FLIGHT PLAN", nullptr},
        {"GPS ETA", nullptr},
        {"GPS FLIGHT PLAN WP INDEX", nullptr},
        {"GPS FLIGHT PLAN WP COUNT", nullptr},
        {"GROUND VELOCITY", nullptr},
        {"GENERAL ENG RPM:1", nullptr},
        {"VERTICAL SPEED", nullptr},
        {"PLANE ALT ABOVE GROUND", nullptr},
    };
    return table;
}

// The user's simvars override every table entry, including computed ones such as ZULU TIME. AI
// flights never read simvars, and unknown names give 0.
SimValue Datum(const Ctx& c, const std::string& name)
{
    if (c.user) {
        const auto v = c.user->simvars.find(name);
        if (v != c.user->simvars.end()) return v->second;
    }
    const auto it = Datums().find(name);
    if (it != Datums().end() && it->second) return it->second(c);
    return SimValue::Num(0);
}

// An empty airport never matches, so a user with no airport sees no nearby flights.
bool SameAirport(const std::string& a, const std::string& b)
{
    return !a.empty() && UpperDatumName(a) == UpperDatumName(b);
}

}  // namespace

// Expects a name already upper-cased and trimmed by UpperDatumName.
bool IsKnownDatum(const World& w, const std::string& upperName)
{
    return Datums().count(upperName) > 0 || w.user.simvars.count(upperName) > 0;
}

SimValue UserDatum(const World& w, const std::string& upperName, int64_t utcNow)
{
    return Datum(Ctx{w, utcNow, &w.user, nullptr}, upperName);
}

SimValue FlightDatum(const World& w, size_t flightIndex, const std::string& upperName, int64_t utcNow)
{
    // at() throws for a bad index; OnRequestData checks the index before calling.
    return Datum(Ctx{w, utcNow, nullptr, &w.flights.at(flightIndex)}, upperName);
}

// Returns, in world order, the indexes of flights that are now at the user's airport as their
// departure or their arrival.
std::vector<size_t> FlightsNearUser(const World& w, int64_t utcNow)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < w.flights.size(); ++i) {
        const AIFlight& f = w.flights[i];
        const FlightNow n = DeriveFlight(f, utcNow);
        if ((n.where == Whereabouts::AtDeparture && SameAirport(f.departure, w.user.airport)) ||
            (n.where == Whereabouts::AtArrival && SameAirport(f.arrival, w.user.airport)))
            out.push_back(i);
    }
    return out;
}

}  // namespace standin
