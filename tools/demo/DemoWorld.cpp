/*
 * Builds a small made-up day of traffic at one home airport and writes it to disk as files that
 * stand in for a simulator's world. MakeDemoWorld fills the airlines, airports and flights, and
 * WriteDemoWorld turns that result into world.json, a flight plan and per-airline traffic files,
 * plus optional program files. The optional files are logos, the airport picture, the two tables
 * and the ini settings. Each DemoFlight points at an entry of w.Airlines, so that vector must not
 * be resized, replaced or copied away from once the flights exist.
 */
#include "DemoWorld.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <cmath>
#include <map>

#include "platform/IniFile.h"
#include "tests/fixtures/TableFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

// Latin-1 maps each byte to one character, so any byte string converts without a decoding failure.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

std::string Hhmm(int minutes)
{
    // Folds any minute count into 0..1439 before formatting, so that -30 becomes 1410 and reads
    // "23:30", and 1500 becomes 60 and reads "01:00".
    minutes = ((minutes % 1440) + 1440) % 1440;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
    return buf;
}

// Position in a weekly traffic plan, in 1/8192 of the week; day 0 is Sunday.
int WeekUnits(int day, int minutes)
{
    // For example, Monday (day 1) at 06:00 is (1440 + 360) * 60 = 108000 seconds, and 108000 *
    // 8192 / 604800 rounds to 1463. The final modulo folds a time at or past the week's end back
    // to its start.
    const double secs = (double(day) * 1440 + minutes) * 60;
    return int(std::lround(secs * 8192 / 604800)) % 8192;
}

// Minutes of flying between the home airport and another, roughly.
int BlockMinutes(const std::string& icao)
{
    // Times for the long-haul airports are listed one by one. Any code starting "ED" gets 55
    // minutes, and everything else gets 95.
    static const std::map<std::string, int> far = {
        {"KJFK", 520}, {"KORD", 560}, {"KATL", 610}, {"CYYZ", 520}, {"WSSS", 735}, {"VHHH", 700},
        {"RJAA", 690}, {"OMDB", 380}, {"OTBD", 360}, {"UUEE", 190}, {"LTBA", 185}, {"LGAV", 180},
    };
    auto it = far.find(icao);
    if (it != far.end()) return it->second;
    // rfind with position 0 only compares at the start, so this is a prefix test.
    if (icao.rfind("ED", 0) == 0) return 55;
    return 95;
}

}  // namespace

DemoWorld MakeDemoWorld()
{
    DemoWorld w;
    // Home is the departure of every outbound flight and the arrival of every inbound one, and it
    // also names the airport picture file.
    w.Home = "EDDF";
    w.UtcStart = "2010-02-15T07:50:00Z";  // a Monday morning, the first bank under way
    w.ZoneOffsetMinutes = 60;
    // Every Iata here must also be a key in routes below, because routes.at throws for a missing
    // key.
    w.Airlines = {
        {"Lufthansa", "LH", "Lufthansa", "DLH", 0x05164D, "A320", "Airbus"},
        {"Condor", "DE", "Condor Flugdienst", "CFG", 0xF5B800, "B752", "Boeing"},
        {"Speedbird", "BA", "British Airways", "BAW", 0x075AAA, "A319", "Airbus"},
        {"Airfrans", "AF", "Air France", "AFR", 0x002157, "A318", "Airbus"},
        {"KLM", "KL", "KLM Royal Dutch Airlines", "KLM", 0x00A1DE, "B737", "Boeing"},
        {"Iberia", "IB", "Iberia", "IBE", 0xD7192D, "A321", "Airbus"},
        {"Alitalia", "AZ", "Alitalia", "AZA", 0x006643, "A320", "Airbus"},
        {"Scandinavian", "SK", "Scandinavian Airlines", "SAS", 0x000C5E, "B736", "Boeing"},
        {"Swiss", "LX", "Swiss International", "SWR", 0xE2001A, "A320", "Airbus"},
        {"Austrian", "OS", "Austrian Airlines", "AUA", 0xE0001B, "F100", "Fokker"},
        {"Air Portugal", "TP", "TAP Portugal", "TAP", 0x00A651, "A319", "Airbus"},
        {"Shamrock", "EI", "Aer Lingus", "EIN", 0x007A53, "A320", "Airbus"},
        {"Finnair", "AY", "Finnair", "FIN", 0x0B1560, "E190", "Embraer"},
        {"Lot", "LO", "LOT Polish Airlines", "LOT", 0x11397E, "E175", "Embraer"},
        {"Turkair", "TK", "Turkish Airlines", "THY", 0xC8102E, "A321", "Airbus"},
        {"Emirates", "EK", "Emirates", "UAE", 0xD71921, "B773", "Boeing"},
        {"Qatari", "QR", "Qatar Airways", "QTR", 0x5C0632, "A332", "Airbus"},
        {"Delta", "DL", "Delta Air Lines", "DAL", 0x003366, "B763", "Boeing"},
        {"United", "UA", "United Airlines", "UAL", 0x002244, "B772", "Boeing"},
        {"American", "AA", "American Airlines", "AAL", 0x0078D2, "B763", "Boeing"},
        {"Air Canada", "AC", "Air Canada", "ACA", 0xF01428, "A333", "Airbus"},
        {"Singapore", "SQ", "Singapore Airlines", "SIA", 0xF99F1C, "B744", "Boeing"},
        {"Cathay", "CX", "Cathay Pacific", "CPA", 0x006564, "B744", "Boeing"},
        {"Japanair", "JL", "Japan Airlines", "JAL", 0xCC0000, "B744", "Boeing"},
        {"Aeroflot", "SU", "Aeroflot", "AFL", 0x02458F, "A320", "Airbus"},
        {"Olympic", "OA", "Olympic Airlines", "OAL", 0x0B5EB0, "A321", "Airbus"},
        {"Beeline", "SN", "Brussels Airlines", "BEL", 0xB3163A, "A319", "Airbus"},
        {"Air Berlin", "AB", "Air Berlin", "BER", 0xE2001A, "B738", "Boeing"},
        {"Germanwings", "4U", "Germanwings", "GWI", 0x9B1B30, "A319", "Airbus"},
        {"Tarvelo", "TV", "Tarvelo Air", "TRV", 0x3A7D44, "B738", "Boeing"},
    };
    // These descriptions fill the flight plan's names and the airport table; a code missing here
    // is written in the plan as the code itself.
    w.Airports = {
        {"EDDF", "Frankfurt Main"},
        {"EGLL", "London Heathrow"},
        {"LFPG", "Paris Charles de Gaulle"},
        {"EHAM", "Amsterdam Schiphol"},
        {"LEMD", "Madrid Barajas"},
        {"LIRF", "Rome Fiumicino"},
        {"EKCH", "Copenhagen Kastrup"},
        {"LSZH", "Zurich"},
        {"LOWW", "Vienna Schwechat"},
        {"LPPT", "Lisbon Portela"},
        {"EIDW", "Dublin"},
        {"EFHK", "Helsinki Vantaa"},
        {"EPWA", "Warsaw Chopin"},
        {"LTBA", "Istanbul Ataturk"},
        {"OMDB", "Dubai International"},
        {"OTBD", "Doha"},
        {"KJFK", "New York JFK"},
        {"KATL", "Atlanta Hartsfield"},
        {"KORD", "Chicago O'Hare"},
        {"CYYZ", "Toronto Pearson"},
        {"WSSS", "Singapore Changi"},
        {"VHHH", "Hong Kong"},
        {"RJAA", "Tokyo Narita"},
        {"UUEE", "Moscow Sheremetyevo"},
        {"LGAV", "Athens"},
        {"EBBR", "Brussels"},
        {"EDDT", "Berlin Tegel"},
        {"EDDM", "Munich"},
        {"EDDH", "Hamburg"},
        {"LEPA", "Palma de Mallorca"},
        {"LIMC", "Milan Malpensa"},
        {"ESSA", "Stockholm Arlanda"},
    };
    // Each airline's home-bound and outbound destinations.
    const std::map<std::string, std::vector<std::string>> routes = {
        {"LH", {"EDDT", "EDDM", "EGLL", "LIMC", "KJFK", "EDDH", "LEMD", "ESSA"}},
        {"DE", {"LEPA", "LGAV"}},
        {"BA", {"EGLL"}},
        {"AF", {"LFPG"}},
        {"KL", {"EHAM"}},
        {"IB", {"LEMD"}},
        {"AZ", {"LIRF"}},
        {"SK", {"EKCH"}},
        {"LX", {"LSZH"}},
        {"OS", {"LOWW"}},
        {"TP", {"LPPT"}},
        {"EI", {"EIDW"}},
        {"AY", {"EFHK"}},
        {"LO", {"EPWA"}},
        {"TK", {"LTBA"}},
        {"EK", {"OMDB"}},
        {"QR", {"OTBD"}},
        {"DL", {"KATL"}},
        {"UA", {"KORD"}},
        {"AA", {"KJFK"}},
        {"AC", {"CYYZ"}},
        {"SQ", {"WSSS"}},
        {"CX", {"VHHH"}},
        {"JL", {"RJAA"}},
        {"SU", {"UUEE"}},
        {"OA", {"LGAV"}},
        {"SN", {"EBBR"}},
        {"AB", {"EDDT", "LEPA"}},
        {"4U", {"EDDH", "EDDT"}},
        {"TV", {"LIRF", "EDDM"}},
    };

    // Departures through the day: 06:00 to about 20:00 UTC, densest in the morning bank.
    int dep = 6 * 60;
    // n numbers the departures across all rounds and drives their flight numbers, delays,
    // concourses, sizes and ATC ids.
    int n = 0;
    int gate = 1;
    // Round 0 gives every airline one departure, round 1 only the five airlines with two or more
    // destinations, and round 2 only LH, which lists eight. That makes 36 departures.
    for (int round = 0; round < 3; ++round) {
        for (const auto& a : w.Airlines) {
            const auto& dests = routes.at(a.Iata);
            if (round >= int(dests.size()) && a.Iata != "LH") continue;
            // The modulo matters only for LH, the one airline let through past its list's size,
            // and with eight destinations it never wraps in three rounds.
            const std::string to = dests[size_t(round) % dests.size()];
            DemoFlight f;
            f.Airline = &a;
            f.Title = a.Type + " " + a.Model + " " + a.Name;
            // For example, n = 0 (LH) gives 100, while n = 1 (DE) gives 100 + 37 + 1000 = 1137.
            // Only LH numbers stay below 1000.
            f.FlightNumber = 100 + (n * 37) % 900 + (a.Iata == "LH" ? 0 : 1000);
            f.Departure = w.Home;
            f.Arrival = to;
            f.DepMinutes = dep;
            f.ArrMinutes = dep + BlockMinutes(to);
            // Every ninth departure, starting at n = 4, is late: n = 4 gives 29 minutes and n = 13
            // gives 38.
            f.DelayMinutes = (n % 9 == 4) ? 25 + n % 20 : 0;
            const char concourse = "ABC"[n % 3];
            // The concourse cycles through A, B and C. Every fifth departure, starting at n = 0,
            // is HEAVY.
            f.Parking = std::string("GATE ") + concourse + std::to_string(gate) + (n % 5 ? ", MEDIUM" : ", HEAVY");
            f.AtcId = a.Iata + "-" + std::to_string(100 + n);
            f.Title += " " + f.AtcId;  // one aircraft per title: its schedule is its own
            w.Flights.push_back(f);
            // Departures are ten minutes apart until 10:00 and fifty after that. The 24 flights
            // from 06:00 reach 10:00, and the last of the 36 leaves at 19:10.
            dep += (dep < 10 * 60) ? 10 : 50;
            // Cycles the gate through 1..58, so that 58 is followed by 1.
            gate = gate % 58 + 1;
            ++n;
        }
    }
    // The morning arrivals bank, around the start time, and a few later ones.
    int arr = 7 * 60 + 38;
    // Every second airline gets one inbound flight, 15 in all, coming from the first destination
    // in its route list.
    for (size_t i = 0; i < w.Airlines.size(); i += 2) {
        const auto& a = w.Airlines[i];
        const std::string from = routes.at(a.Iata).front();
        DemoFlight f;
        f.Airline = &a;
        f.Title = a.Type + " " + a.Model + " " + a.Name;
        f.FlightNumber = 2000 + int(i) * 13;
        f.Departure = from;
        f.Arrival = w.Home;
        f.ArrMinutes = arr;
        // The departure time is worked back from the arrival; a result below zero would still
        // print as a time, since Hhmm wraps it.
        f.DepMinutes = arr - BlockMinutes(from);
        f.DelayMinutes = (i % 6 == 2) ? 12 : 0;
        f.Parking = "GATE " + std::string(1, "ABC"[i % 3]) + std::to_string(30 + i) + ", MEDIUM";
        f.AtcId = a.Iata + "-" + std::to_string(500 + i);
        f.Title += " " + f.AtcId;
        w.Flights.push_back(f);
        // The first nine arrivals are three minutes apart, from 07:38 to 08:02. The rest follow at
        // 90-minute steps, up to 17:02.
        arr += (i < 16) ? 3 : 90;
    }
    return w;
}

namespace {

bool WriteText(const QString& path, const QByteArray& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves any earlier file as it was and returns false.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

QByteArray FlightPlanXml(const DemoWorld& w, const std::string& to, const std::string& gate)
{
    // Falls back to the ICAO code itself when the airport is not in w.Airports.
    auto desc = [&](const std::string& icao) {
        for (const auto& a : w.Airports)
            if (a.Icao == icao) return a.Description;
        return icao;
    };
    QString x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<SimBase.Document Type=\"AceXML\" version=\"1,0\">\n";
    x += "    <Descr>AceXML Document</Descr>\n";
    x += "    <FlightPlan.FlightPlan>\n";
    // The departure is always w.Home, and the destination and the departure position come from the
    // arguments.
    x += QString("        <Title>%1 to %2</Title>\n").arg(Q(w.Home), Q(to));
    x += "        <FPType>IFR</FPType>\n        <RouteType>HighAlt</RouteType>\n";
    x += "        <CruisingAlt>35000</CruisingAlt>\n";
    x += QString("        <DepartureID>%1</DepartureID>\n").arg(Q(w.Home));
    x += QString("        <DestinationID>%1</DestinationID>\n").arg(Q(to));
    x += QString("        <Descr>%1, %2</Descr>\n").arg(Q(w.Home), Q(to));
    x += QString("        <DeparturePosition>%1</DeparturePosition>\n").arg(Q(gate));
    x += QString("        <DepartureName>%1</DepartureName>\n").arg(Q(desc(w.Home)));
    x += QString("        <DestinationName>%1</DestinationName>\n").arg(Q(desc(to)));
    x += "        <AppVersion>\n            <AppVersionMajor>10</AppVersionMajor>\n"
         "            <AppVersionBuild>61472</AppVersionBuild>\n        </AppVersion>\n";
    // The same six waypoints are written whatever `to` is. Four-letter ids are typed Airport and
    // all others Intersection.
    for (const char* wp : {"EDDF", "TABUM", "KRH", "TRA", "ELB", "LIRF"})
        x += QString(
                 "        <ATCWaypoint id=\"%1\">\n            <ATCWaypointType>%2</ATCWaypointType>\n"
                 "        </ATCWaypoint>\n")
                 .arg(wp, QString(wp).size() == 4 ? "Airport" : "Intersection");
    x += "    </FlightPlan.FlightPlan>\n</SimBase.Document>\n";
    return x.toUtf8();
}

QJsonObject WorldJson(const DemoWorld& w)
{
    // The clock starts at UtcStart and runs at rate 1.0.
    QJsonObject clock{{"utcStart", Q(w.UtcStart)}, {"zoneOffsetMinutes", w.ZoneOffsetMinutes}, {"rate", 1.0}};
    QJsonObject simvars{{"GPS IS ACTIVE FLIGHT PLAN", 1},
                        {"GPS ETA", 0},
                        {"GPS FLIGHT PLAN WP INDEX", 0},
                        {"GPS FLIGHT PLAN WP COUNT", 6},
                        {"GROUND VELOCITY", 0},
                        {"GENERAL ENG RPM:1", 0},
                        {"VERTICAL SPEED", 0},
                        {"PLANE ALT ABOVE GROUND", 0}};
    // The user's aircraft is fixed here. Its flightPlanFile names the same path that
    // WriteDemoWorld writes the flight plan to.
    QJsonObject user{{"title", "Boeing 737-800 Tarvelo Air"},
                     {"airline", "Tarvelo"},
                     {"atcType", "Boeing"},
                     {"atcModel", "B738"},
                     {"atcId", "D-ATAR"},
                     {"flightNumber", "802"},
                     {"departure", Q(w.Home)},
                     {"arrival", "LIRF"},
                     {"airport", Q(w.Home)},
                     {"parking", "GATE A12, HEAVY"},
                     {"ifr", 1},
                     {"state", ""},
                     {"flightPlanFile", "flightplans/EDDF-LIRF.PLN"},
                     {"simvars", simvars}};
    QJsonArray flights;
    // Each AI flight carries its airline's Callsign as "airline" and its times as HH:MM strings.
    for (const auto& f : w.Flights)
        flights.append(QJsonObject{{"title", Q(f.Title)},
                                   {"airline", Q(f.Airline->Callsign)},
                                   {"atcType", Q(f.Airline->Type)},
                                   {"atcModel", Q(f.Airline->Model)},
                                   {"atcId", Q(f.AtcId)},
                                   {"flightNumber", QString::number(f.FlightNumber)},
                                   {"departure", Q(f.Departure)},
                                   {"arrival", Q(f.Arrival)},
                                   {"departureTime", Q(Hhmm(f.DepMinutes))},
                                   {"arrivalTime", Q(Hhmm(f.ArrMinutes))},
                                   {"delayMinutes", f.DelayMinutes},
                                   {"parking", Q(f.Parking)},
                                   {"ifr", 1}});
    return QJsonObject{{"clock", clock}, {"simRunning", true}, {"user", user}, {"flights", flights}};
}

// The flight plans of one aircraft: its leg on every day of the week and the way back.
TrafficPlan WeeklyPlan(const DemoFlight& f)
{
    std::vector<TrafficPlanLeg> legs;
    // The flight time is the wrapped difference of the two times, so an arrival after midnight
    // still gives a positive block.
    const int block = ((f.ArrMinutes - f.DepMinutes) % 1440 + 1440) % 1440;
    // The way back leaves between the arrival and the next day's departure.
    const int back = std::min(f.DepMinutes + block + 60, f.DepMinutes + 1440 - 90);
    // Fourteen legs in all: each day the flight itself, then the way back to its origin under the
    // next flight number.
    for (int day = 0; day < 7; ++day) {
        // A leg whose minutes run past midnight just lands in the next day's units, because
        // WeekUnits counts from the day's start.
        legs.push_back(MakeTrafficLeg(WeekUnits(day, f.DepMinutes), WeekUnits(day, f.DepMinutes + block), 7, f.Arrival,
                                      uint32_t(f.FlightNumber)));
        legs.push_back(MakeTrafficLeg(WeekUnits(day, back), WeekUnits(day, back + block), 7, f.Departure,
                                      uint32_t(f.FlightNumber + 1)));
    }
    TrafficPlan p;
    p.Legs = std::move(legs);
    return p;
}

QImage LogoPicture(const DemoAirline& a)
{
    QImage img(72, 24, QImage::Format_RGB32);
    // The colour is taken as a 0xRRGGBB value. The rounded badge leaves a one-pixel white rim.
    const QColor c = QColor::fromRgb(a.Color);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 70, 22), 4, 4);
    p.setBrush(c.lighter(150));
    QPainterPath tail;
    tail.moveTo(6, 20);
    tail.lineTo(16, 4);
    tail.lineTo(24, 4);
    tail.lineTo(18, 20);
    tail.closeSubpath();
    p.drawPath(tail);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    // Chooses black text on light badges and white text on dark ones, so the IATA letters stay
    // readable.
    p.setPen(c.lightness() > 150 ? Qt::black : Qt::white);
    p.drawText(QRect(26, 0, 44, 24), Qt::AlignCenter, Q(a.Iata));
    return img;
}

// The board airport's picture: apron, terminal, tower and an aircraft at dusk.
QImage AirportPicture()
{
    // Every pixel is painted below, so the image needs no fill first.
    QImage img(160, 100, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 70);
    sky.setColorAt(0, QColor(0x1B, 0x3A, 0x6B));
    sky.setColorAt(1, QColor(0xF2, 0xA6, 0x5A));
    p.fillRect(0, 0, 160, 70, sky);
    p.fillRect(0, 70, 160, 30, QColor(0x55, 0x5A, 0x60));
    p.setPen(QPen(QColor(0xF5, 0xD0, 0x30), 1.5, Qt::DashLine));
    p.drawLine(0, 88, 160, 88);
    // Terminal with lit windows.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x35, 0x40));
    p.drawRect(8, 48, 96, 22);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    for (int x = 12; x < 100; x += 8) p.drawRect(x, 54, 5, 4);
    // Tower.
    p.setBrush(QColor(0x3A, 0x40, 0x4A));
    p.drawRect(124, 26, 8, 44);
    p.setBrush(QColor(0x9F, 0xD3, 0xE8));
    p.drawRect(118, 18, 20, 9);
    p.setBrush(QColor(0x3A, 0x40, 0x4A));
    p.drawRect(116, 15, 24, 4);
    // Aircraft on the apron.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(40, 76, 64, 8), 4, 4);
    QPainterPath wing;
    wing.moveTo(64, 80);
    wing.lineTo(80, 80);
    wing.lineTo(68, 95);
    wing.lineTo(62, 95);
    wing.closeSubpath();
    p.drawPath(wing);
    QPainterPath fin;
    fin.moveTo(96, 77);
    fin.lineTo(103, 66);
    fin.lineTo(106, 66);
    fin.lineTo(104, 78);
    fin.closeSubpath();
    p.setBrush(QColor(0x05, 0x16, 0x4D));
    p.drawPath(fin);
    return img;
}

}  // namespace

std::string WriteDemoWorld(const DemoWorld& w, const std::string& worldDir, const std::string& exeDir, int extraDelayMs)
{
    // Returns an empty string on success, otherwise a message naming the first thing that failed.
    // Files written before that failure stay on disk.
    const QDir world(Q(worldDir));
    const QString scenery = world.filePath("scenery/World/scenery");
    if (!QDir().mkpath(scenery) || !QDir().mkpath(world.filePath("flightplans"))) return "cannot create " + worldDir;
    if (!WriteText(world.filePath("world.json"), QJsonDocument(WorldJson(w)).toJson()))
        return "cannot write world.json";
    if (!WriteText(world.filePath("flightplans/EDDF-LIRF.PLN"), FlightPlanXml(w, "LIRF", "GATE A12")))
        return "cannot write the flight plan";

    // One traffic file per airline, as traffic packages come. The search takes the last
    // plan that fits, so the departures' plans come after the inbound aircraft's.
    std::map<std::string, TrafficFileWriter> files;
    // The first pass, departures = 0, adds the flights not leaving Home, and the second pass adds
    // those that do.
    for (int departures = 0; departures < 2; ++departures) {
        for (const auto& f : w.Flights) {
            if ((f.Departure == w.Home) != bool(departures)) continue;
            // std::map creates each airline's writer on first use and iterates in key order, so
            // the files are written in order of IATA code.
            TrafficFileWriter& file = files[f.Airline->Iata];
            file.AddAircraft(f.Title);
            file.Plans.push_back(WeeklyPlan(f));
        }
    }
    for (const auto& [iata, file] : files)
        if (!file.Write((scenery + "/Traffic_Demo_" + Q(iata) + ".bgl").toStdString()))
            return "cannot write the traffic files";

    // With no program folder, only the world files are written.
    if (exeDir.empty()) return {};
    const QDir exe(Q(exeDir));
    if (!QDir().mkpath(exe.filePath("flag"))) return "cannot create " + exeDir + "/flag";
    std::vector<fixtures::AirlineRow> airlines;
    for (const auto& a : w.Airlines) {
        airlines.push_back({a.Iata, a.Callsign, a.Logo, a.Name});
        // Each logo is saved under its airline's Logo code as a BMP in the flag folder.
        if (!LogoPicture(a).save(exe.filePath("flag/" + Q(a.Logo) + ".BMP"), "BMP"))
            return "cannot write the logo of " + a.Name;
    }
    std::vector<fixtures::AirportRow> airports;
    for (const auto& a : w.Airports) airports.push_back({a.Icao, a.Description});
    // The airport picture is named after the home airport's code.
    if (!AirportPicture().save(exe.filePath("flag/" + Q(w.Home) + ".BMP"), "BMP"))
        return "cannot write the airport picture";
    fixtures::WriteAirlineTable(exe.filePath("icao.cds").toStdString(), airlines);
    fixtures::WriteAirportTable(exe.filePath("airport.cds").toStdString(), airports);

    TIniFile ini(exe.filePath("Tarv2fsx.ini").toStdString());
    // FSPath is stored as an absolute path ending in a slash.
    ini.WriteString("General", "FSPath", QDir(Q(worldDir)).absolutePath().toStdString() + "/");
    ini.WriteInteger("System", "ExtraDelay", extraDelayMs);
    return {};
}
