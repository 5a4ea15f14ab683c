#include "engine/DataModule.h"

#include "core/MainState.h"
#include "platform/FileCase.h"
#include "simlink/TrafficFiles.h"

#include <exception>
#include <string_view>
#include <tuple>
#include <utility>

#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace {

// Leading and trailing blanks and control characters removed.
std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// The fields the scan's look-ups read.
constexpr const char* kAirportKey = "ICAO_CODE";
constexpr const char* kAirportValue = "DESCRIPTION";
constexpr const char* kAirlineKey = "Airline";
constexpr const char* kAirlineValue = "IATA";

}  // namespace

TDataModule::TDataModule(MainState& state) : state_(state)
{
    DefineFields();
    // Index field names as the layout has them; loading sets the tables' own.
    Airlines.SetIndexFieldNames("AIRLINE");
    Airports.SetIndexFieldNames("DESCRIPTION");
    Arrivals.SetIndexFieldNames("Time");
    Departures.SetIndexFieldNames("Time");
    AircraftIndex.SetIndexFieldNames("Aircraft");
}

TDataModule::~TDataModule() = default;

void DefineBoardFields(TClientDataSet& ds, int airlineWidth)
{
    ds.AddFieldDef("Airline", TFieldType::String, airlineWidth);
    ds.AddFieldDef("Flight", TFieldType::String, 20);
    ds.AddFieldDef("Airport", TFieldType::String, 25);
    ds.AddFieldDef("Time", TFieldType::String, 20);
    ds.AddFieldDef("Remarks", TFieldType::String, 20);
    ds.AddFieldDef("Model", TFieldType::String, 20);
    ds.AddFieldDef("Slot", TFieldType::String, 20);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
}

void AppendBoardRow(TClientDataSet& ds, const std::string& airline, const std::string& flight,
                    const std::string& airport, const std::string& time, const std::string& remarks,
                    const std::string& model, const std::string& slot)
{
    // The fields in the order DefineBoardFields gives them.
    ds.AppendRecord({airline, flight, airport, time, remarks, model, slot});
}

void TDataModule::DefineFields()
{
    DefineBoardFields(Departures, 20);
    DefineBoardFields(Arrivals, 30);
    AircraftIndex.AddFieldDef("Aircraft", TFieldType::String, 256);
    AircraftIndex.AddFieldDef("FileName", TFieldType::String, 256);
    AircraftIndex.AddFieldDef("RecId", TFieldType::AutoInc);
}

TDataModule::TFileStamp TDataModule::StampOf(const std::string& path)
{
    const QFileInfo info(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
    if (!info.exists()) return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void TDataModule::MakeEmptyTable(TClientDataSet& table, const std::string& indexField)
{
    table.SetFileName({});
    table.ClearFieldDefs();
    if (&table == &Airlines) {
        table.AddFieldDef("IATA", TFieldType::String, 3);
        table.AddFieldDef("AIRLINE", TFieldType::String, 40);
        table.AddFieldDef("LOGO", TFieldType::String, 8);
        table.AddFieldDef("DES_AIRLINE", TFieldType::String, 40);
    } else {
        table.AddFieldDef("ICAO_CODE", TFieldType::String, 4);
        table.AddFieldDef("DESCRIPTION", TFieldType::String, 40);
    }
    table.SetIndexFieldNames(indexField);
    table.CreateDataSet();
}

void TDataModule::LoadTable(TClientDataSet& table, const std::string& fileName, const std::string& indexField)
{
    // Users' tables may carry another spelling of the name ("ICAO.CDS").
    const std::string path = ResolveFileNoCase(state_.AppPath, fileName);
    if (auto d = damaged_.find(&table); d != damaged_.end()) {
        if (d->second == StampOf(path)) return;  // shown once already; the table stays empty
        // The file was replaced: the empty stand-in goes without being written anywhere.
        table.SetFileName({});
        table.Close();
        damaged_.erase(d);
    }
    table.SetFileName(path);
    try {
        // Each showing of the main window loads the tables again; a table that nobody
        // changed, in memory or on disk, is kept as it is instead of read a second time.
        if (!table.LoadFromFileIfChanged(table.FileName())) table.First();  // where a load leaves it
    } catch (const EDataPacketError&) {
        damaged_[&table] = StampOf(path);
        MakeEmptyTable(table, indexField);
        throw;
    }
    // Sorting anew in the order the rows already have would only cost time.
    if (table.IndexFieldNames() != indexField) table.SetIndexFieldNames(indexField);
    table.SetActive(true);
    // The scan looks the table up by its key for every aircraft: the hash for
    // that is built here rather than in the first scan.
    table.PrepareLookup(indexField, loCaseInsensitive);
    // The scan's look-ups likewise.
    if (&table == &Airports) airportLookups_.Prepare(Airports, kAirportKey, kAirportValue);
    if (&table == &Airlines) airlineLookups_.Prepare(Airlines, kAirlineKey, kAirlineValue);
}

void TDataModule::DataModuleCreate()
{
    // A damaged table is reported by the caller and start-up goes on without its
    // names; a missing file still ends the creation here.
    for (auto [table, file, index] :
         {std::tuple{&Airlines, kAirlineFile, "AIRLINE"}, std::tuple{&Airports, kAirportFile, "ICAO_CODE"}}) {
        try {
            LoadTable(*table, file, index);
        } catch (const EDataPacketError&) {
            damageReports_.push_back(std::current_exception());
        }
    }
    for (TClientDataSet* ds : {&Arrivals, &Departures, &AircraftIndex}) CreateBoardDataSet(*ds);
}

std::vector<std::exception_ptr> TDataModule::TakeDamageReports() { return std::exchange(damageReports_, {}); }

void TDataModule::CreateBoardDataSet(TClientDataSet& ds) { ds.CreateDataSet(); }

void TDataModule::ReloadTables()
{
    LoadTable(Airports, kAirportFile, "ICAO_CODE");
    LoadTable(Airlines, kAirlineFile, "AIRLINE");
}

void TDataModule::CloseDataSets(bool writeChanged)
{
    // A table whose write fails must not keep the others from being written.
    std::exception_ptr first;
    for (TClientDataSet* ds : {&Airlines, &Airports, &Arrivals, &Departures, &AircraftIndex}) {
        try {
            writeChanged ? ds->Close() : ds->CloseDiscarding();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    TitleIndex.Clear();
    if (first) std::rethrow_exception(first);
}

void TDataModule::IndexTrafficFiles(const std::string& trafficPath)
{
    AircraftIndex.SetActive(true);
    ::IndexTrafficFiles(trafficPath, TitleIndex);
}

void TDataModule::TKeyValueCopy::Build(TClientDataSet& table, int key, int value)
{
    const int rows = table.RecordCount();
    size_t size = 16;
    while (size < 2 * size_t(rows)) size *= 2;
    buckets.assign(size, Slot{});
    text.clear();
    const size_t mask = size - 1;
    for (int row = 0; row < rows; ++row) {
        const std::string& k = table.ValueRefAt(row, key);
        const auto h = uint32_t(TClientDataSet::FoldedHash(k));
        size_t at = h & mask;
        while (buckets[at].at != ~0u &&
               !(buckets[at].hash == h &&
                 TClientDataSet::SameText({text.data() + buckets[at].at, buckets[at].keyLength}, k)))
            at = (at + 1) & mask;
        if (buckets[at].at != ~0u) continue;  // a key met before keeps its first row
        const std::string& v = table.ValueRefAt(row, value);
        buckets[at] = {h, uint32_t(text.size()), uint32_t(k.size()), uint32_t(v.size())};
        text += k;
        text += v;
    }
    generation = table.Generation();
    built = true;
}

bool TDataModule::TKeyValueCopy::Find(std::string_view k, std::string_view& value) const
{
    const auto h = uint32_t(TClientDataSet::FoldedHash(k));
    const size_t mask = buckets.size() - 1;
    for (size_t at = h & mask; buckets[at].at != ~0u; at = (at + 1) & mask) {
        const Slot& s = buckets[at];
        if (s.hash == h && TClientDataSet::SameText({text.data() + s.at, s.keyLength}, k)) {
            value = {text.data() + s.at + s.keyLength, s.valueLength};
            return true;
        }
    }
    return false;
}

void TDataModule::TTableLookups::Prepare(TClientDataSet& table, const char* keyField, const char* valueField)
{
    if (!table.Active() || table.State() != TDataSetState::Browse) return;
    const int k = table.FieldIndex(keyField), v = table.FieldIndex(valueField);
    if (k >= 0 && v >= 0 && (!copy.built || copy.generation != table.Generation())) copy.Build(table, k, v);
}

void TDataModule::TTableLookups::Begin(TClientDataSet& table, const char* keyField, const char* valueField)
{
    on = found = false;
    key = value = -1;
    last.clear();
    if (!table.Active() || table.State() != TDataSetState::Browse) return;
    key = table.FieldIndex(keyField);
    value = table.FieldIndex(valueField);
    // Made again only after the table changed; a load makes it at once. Reading the rows
    // may put rows posted since in their order, which counts as a change: taken after.
    Prepare(table, keyField, valueField);
    generation = table.Generation();
    on = key >= 0 && value >= 0 && copy.built && copy.generation == generation;
}

void TDataModule::TTableLookups::End(TClientDataSet& table, const char* keyField)
{
    const bool move = on && found;
    on = false;
    try {
        if (move) table.Locate(keyField, last, loCaseInsensitive);
    } catch (const std::exception&) {
    }
}

bool TDataModule::TTableLookups::Find(TClientDataSet& table, std::string_view k, bool& hit, std::string_view& out)
{
    // The table as it was when the look-ups began: the value of the row Locate would find.
    if (on && table.Generation() == generation && table.State() == TDataSetState::Browse) {
        hit = copy.Find(k, out);
        if (hit) {
            found = true;
            last.assign(k);
        }
        return true;
    }
    on = false;  // changed meanwhile: each look-up locates again
    return false;
}

void TDataModule::BeginTableLookups()
{
    airportLookups_.Begin(Airports, kAirportKey, kAirportValue);
    airlineLookups_.Begin(Airlines, kAirlineKey, kAirlineValue);
}

void TDataModule::EndTableLookups()
{
    airportLookups_.End(Airports, kAirportKey);
    airlineLookups_.End(Airlines, kAirlineKey);
}

std::string TDataModule::AirportDescription(const std::string& icao)
{
    bool hit = false;
    std::string_view name;
    if (airportLookups_.Find(Airports, icao, hit, name)) return hit ? std::string(name) : icao;
    std::string result = icao;
    try {
        if (Airports.Locate("ICAO_CODE", icao, loCaseInsensitive))
            result = Airports.FieldByName("DESCRIPTION").AsString();
    } catch (const std::exception&) {
        result = icao;
    }
    return result;
}

std::string TDataModule::AirlineIATA(const std::string& airline)
{
    std::string result;
    if (airline.empty()) return result;
    const std::string_view name = Trim(airline);
    bool hit = false;
    std::string_view iata;
    if (airlineLookups_.Find(Airlines, name, hit, iata)) return hit ? std::string(iata) : result;
    try {
        if (Airlines.Locate("Airline", std::string(name), loCaseInsensitive))
            result = Airlines.FieldByName("IATA").AsString();
    } catch (const std::exception&) {
        result.clear();
    }
    return result;
}

std::string TDataModule::AircraftTrafficFile(const std::string& title)
{
    // The index holds titles cut to the field's width; a longer title is
    // looked up by the part the index keeps of it. The dataset stays the
    // index's face: once it is closed, a search fails as it would on its rows.
    TField& aircraft = AircraftIndex.FieldByName("Aircraft");
    std::string_view key = title;
    if (aircraft.Size() > 0 && key.size() > static_cast<size_t>(aircraft.Size())) key = key.substr(0, aircraft.Size());
    const ptrdiff_t row = TitleIndex.FindPrefix(key);
    return row < 0 ? std::string() : TitleIndex.FileName(size_t(row));
}
