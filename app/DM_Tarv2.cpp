/*
 * Holds the airline and airport tables, which are loaded from files in the application folder, and
 * three in-memory datasets: departures, arrivals and the aircraft index. The constructor defines
 * the in-memory datasets' fields. DataModuleCreate must run before any lookup: it loads the two
 * tables and creates the in-memory datasets. ReloadTables reads both tables again from their
 * files. The lookups move a table's cursor and fall back to a fixed result when there is no match
 * or the lookup throws. CloseDataSets closes all five datasets and reports only the first failure.
 */
#include "app/DM_Tarv2.h"

#include "app/MainState.h"
#include "platform/FileCase.h"

#include <exception>

// Global pointer to the module, assigned by whoever creates it; the destructor clears it only when
// it still points at the instance being destroyed.
TDMTarv2* DMTarv2 = nullptr;

namespace {

// Leading and trailing blanks and control characters removed.
std::string Trim(const std::string& s) {
    // Each byte at or below space is dropped from both ends, so tabs and line ends go too; the
    // unsigned cast keeps high bytes such as accented letters, e.g. "  KLM\t" gives "KLM", and an
    // all-blank string gives "".
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

TDMTarv2::TDMTarv2(MainState& state) : state_(state) {
    // Fields must exist before CreateBoardDataSet runs in DataModuleCreate, so they are defined
    // here at construction.
    DefineFields();
    // Index field names as the layout has them; loading sets the tables' own.
    cdsIcao.SetIndexFieldNames("AIRLINE");
    cdsAirport.SetIndexFieldNames("DESCRIPTION");
    cdsDataArr.SetIndexFieldNames("Time");
    cdsDataDep.SetIndexFieldNames("Time");
    cdsDataAC.SetIndexFieldNames("Aircraft");
}

TDMTarv2::~TDMTarv2() {
    if (DMTarv2 == this) DMTarv2 = nullptr;
}

// Departures and arrivals share one layout; only the Airline width differs (20 and 30, see
// DefineFields). RecId numbers rows itself, so AppendBoardRow never sets it.
void DefineBoardFields(TClientDataSet& ds, int airlineWidth) {
    ds.AddFieldDef("Airline", TFieldType::String, airlineWidth);
    ds.AddFieldDef("Flight", TFieldType::String, 20);
    ds.AddFieldDef("Airport", TFieldType::String, 25);
    ds.AddFieldDef("Time", TFieldType::String, 20);
    ds.AddFieldDef("Remarks", TFieldType::String, 20);
    ds.AddFieldDef("Model", TFieldType::String, 20);
    ds.AddFieldDef("Slot", TFieldType::String, 20);
    ds.AddFieldDef("RecId", TFieldType::AutoInc);
}

// Appends one board row and posts it; the dataset needs the fields from DefineBoardFields.
void AppendBoardRow(TClientDataSet& ds, const std::string& airline, const std::string& flight,
                    const std::string& airport, const std::string& time, const std::string& remarks,
                    const std::string& model, const std::string& slot) {
    ds.Append();
    ds.FieldByName("Airline").SetAsString(airline);
    ds.FieldByName("Flight").SetAsString(flight);
    ds.FieldByName("Airport").SetAsString(airport);
    ds.FieldByName("Time").SetAsString(time);
    ds.FieldByName("Remarks").SetAsString(remarks);
    ds.FieldByName("Model").SetAsString(model);
    ds.FieldByName("Slot").SetAsString(slot);
    ds.Post();
}

void TDMTarv2::DefineFields() {
    DefineBoardFields(cdsDataDep, 20);
    DefineBoardFields(cdsDataArr, 30);
    cdsDataAC.AddFieldDef("Aircraft", TFieldType::String, 256);
    cdsDataAC.AddFieldDef("FileName", TFieldType::String, 256);
    cdsDataAC.AddFieldDef("RecId", TFieldType::AutoInc);
}

// The change log is turned off and the index and filter are set before activation, so the table
// opens sorted by indexField and unfiltered.
void TDMTarv2::LoadTable(TClientDataSet& table, const std::string& fileName, const std::string& indexField) {
    // Users' tables may carry another spelling of the name ("ICAO.CDS").
    table.SetFileName(ResolveFileNoCase(state_.AppPath, fileName));
    table.LoadFromFile(table.FileName());
    table.SetLogChanges(false);
    table.SetIndexFieldNames(indexField);
    table.SetFiltered(false);
    table.SetActive(true);
}

void TDMTarv2::DataModuleCreate() {
    LoadTable(cdsIcao, kAirlineFile, "AIRLINE");
    LoadTable(cdsAirport, kAirportFile, "ICAO_CODE");
    // The in-memory datasets are created on the global module when it is set, otherwise on this
    // instance.
    TDMTarv2& dm = DMTarv2 ? *DMTarv2 : *this;
    for (TClientDataSet* ds : {&dm.cdsDataArr, &dm.cdsDataDep, &dm.cdsDataAC}) CreateBoardDataSet(*ds);
}

void TDMTarv2::CreateBoardDataSet(TClientDataSet& ds) {
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    ds.SetFiltered(false);
}

void TDMTarv2::ReloadTables() {
    LoadTable(cdsAirport, kAirportFile, "ICAO_CODE");
    LoadTable(cdsIcao, kAirlineFile, "AIRLINE");
}

void TDMTarv2::CloseDataSets() {
    // A table whose write fails must not keep the others from being written.
    std::exception_ptr first;
    for (TClientDataSet* ds : {&cdsIcao, &cdsAirport, &cdsDataArr, &cdsDataDep, &cdsDataAC}) {
        try {
            ds->Close();
        } catch (...) {
            // Only the first exception is kept and rethrown after every dataset has had its Close;
            // later ones are dropped.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// Returns the code itself when it is not in the table or the lookup throws, e.g. an unknown "ABCD"
// gives "ABCD".
std::string TDMTarv2::AirportDescription(const std::string& icao) {
    std::string result = icao;
    try {
        if (cdsAirport.Locate("ICAO_CODE", icao, loCaseInsensitive))
            result = cdsAirport.FieldByName("DESCRIPTION").AsString();
    } catch (const std::exception&) {
        result = icao;
    }
    return result;
}

// An empty name returns "" without a lookup; otherwise the trimmed name is matched without regard
// to case, and a miss or an error also gives "".
std::string TDMTarv2::AirlineIATA(const std::string& airline) {
    std::string result;
    if (airline.empty()) return result;
    try {
        if (cdsIcao.Locate("Airline", Trim(airline), loCaseInsensitive))
            result = cdsIcao.FieldByName("IATA").AsString();
    } catch (const std::exception&) {
        result.clear();
    }
    return result;
}

std::string TDMTarv2::AircraftTrafficFile(const std::string& title) {
    // The index holds titles cut to the field's width; a longer title is
    // looked up by the part the index keeps of it.
    TField& aircraft = cdsDataAC.FieldByName("Aircraft");
    std::string key = title;
    // A size of 0 leaves the key whole; with a width of 256, a 300-character title is cut to its
    // first 256 characters.
    if (aircraft.Size() > 0 && key.size() > static_cast<size_t>(aircraft.Size())) key.resize(aircraft.Size());
    // The index orders titles byte by byte, so every title that begins with
    // the given one follows the first key not less than it.
    if (cdsDataAC.FindNearest(key)) {
        std::string found = aircraft.AsString();
        // A match must begin with the key, otherwise the nearest row is some other aircraft and ""
        // is returned; an exact title sorts before its longer variants and so wins.
        if (found.compare(0, key.size(), key) == 0) return cdsDataAC.FieldByName("FileName").AsString();
    }
    return {};
}
