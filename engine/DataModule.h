#pragma once
// The data module: the two reference tables kept in files beside the
// executable (airlines "icao.cds", airports "airport.cds"), the two board
// datasets and the aircraft index, with the lookups the scan uses.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ClientDataSet.h"
#include "simlink/AircraftIndex.h"

struct MainState;

class TDataModule {
public:
    // The module's datasets exist from construction on; DataModuleCreate loads
    // and creates them. state supplies AppPath (executable folder, trailing separator).
    explicit TDataModule(MainState& state);
    ~TDataModule();
    TDataModule(const TDataModule&) = delete;
    TDataModule& operator=(const TDataModule&) = delete;

    // The datasets' names open their error texts ("cdsIcao: Field 'X' not found"),
    // which users report and compare: kept as they are whatever the members are called.
    static constexpr const char* kAirlinesName = "cdsIcao";
    static constexpr const char* kAirportsName = "cdsAirport";
    static constexpr const char* kArrivalsName = "cdsDataArr";
    static constexpr const char* kDeparturesName = "cdsDataDep";
    static constexpr const char* kAircraftIndexName = "cdsDataAC";

    // Components, in layout order.
    TClientDataSet Airlines{kAirlinesName};      // airline table, index "AIRLINE"
    TClientDataSet Airports{kAirportsName};      // airport table, index "ICAO_CODE"
    TClientDataSet Arrivals{kArrivalsName};      // arrivals board rows, index "Time"
    TClientDataSet Departures{kDeparturesName};  // departures board rows, index "Time"
    // The aircraft index's dataset: opened at start-up and closed at shut-down,
    // it gives the index its field width and its open state; its rows stay empty.
    TClientDataSet AircraftIndex{kAircraftIndexName};  // index "Aircraft"
    // The titles themselves, kept compact: a dataset row per title would take
    // five times the memory.
    TAircraftIndex TitleIndex;

    static constexpr const char* kAirlineFile = "icao.cds";
    static constexpr const char* kAirportFile = "airport.cds";

    // Creation handler: loads the airline table, then the airport table, then
    // creates the three memory datasets. A table file that cannot be opened
    // throws (EFOpenError "Cannot open file <path>") and the steps after it are
    // not done. A damaged table file does not stop it: the table is left empty
    // and its error (EDataPacketError, naming the file) waits in
    // TakeDamageReports for the caller to show.
    void DataModuleCreate();
    // The damage found by DataModuleCreate, one error per damaged file; emptied.
    std::vector<std::exception_ptr> TakeDamageReports();

    // The loading the main window's showing makes: the airport table, then the
    // airline table. Loading closes the table first, so a table changed since
    // it was last loaded or written is written to its file before it is read.
    // A table unchanged in memory whose file is still the one it was read from
    // is kept instead of read again.
    void ReloadTables();

    // The six loading steps for one table file. A damaged file leaves the table
    // open and empty, with the table's usual fields and no file name (nothing
    // is ever written over the damaged file), and throws its EDataPacketError.
    // While that file stays as it was, loading the table again does nothing and
    // reports nothing: the damage has been shown once. Once the file changes it
    // is read again (whatever the empty table was given is dropped).
    void LoadTable(TClientDataSet& table, const std::string& fileName, const std::string& indexField);

    // Start-up's step: makes AircraftIndex active (an error of that passes to the
    // caller), then builds TitleIndex from every traffic file of
    // trafficPath (sorted as it is built).
    void IndexTrafficFiles(const std::string& trafficPath);

    // Shut-down: closes the five datasets in component order (releasing TitleIndex too); the changed
    // file-bound tables write themselves as they close. A table that cannot be
    // written stays open with its data; the others are still closed, then the
    // first error is thrown. writeChanged false: nothing is written, the changes are dropped.
    void CloseDataSets(bool writeChanged = true);

    // Creates a board dataset (Departures/Arrivals) or the aircraft index
    // anew, empty, with its field definitions and index.
    void CreateBoardDataSet(TClientDataSet& ds);

    // The airport's name for an ICAO code (any case); the code itself when
    // the table lacks it or cannot be searched. Never throws.
    std::string AirportDescription(const std::string& icao);
    // Between these two, AirportDescription and AirlineIATA find their rows without
    // moving through the tables (a scan looks up hundreds in a row); the end makes the
    // row of the last key found current, where the last look-up would have left each.
    void BeginTableLookups();
    void EndTableLookups();
    // The airline code ("IATA") for an aircraft's airline text, matched after
    // trimming blanks and control characters, without regard to case; "" when
    // none or on any failure. Never throws.
    std::string AirlineIATA(const std::string& airline);
    // The traffic file of the first aircraft-index row, in title order, whose
    // title begins with the given title (case respected); "" when none. A
    // title longer than the index's field is cut as the index cut it.
    // Binary search on TitleIndex; of two equal titles the one indexed first
    // counts. AircraftIndex not active throws; other failures reach the caller too.
    std::string AircraftTrafficFile(const std::string& title);

private:
    struct TFileStamp {
        int64_t size = -1;
        int64_t modifiedMs = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    static TFileStamp StampOf(const std::string& path);
    void DefineFields();
    void MakeEmptyTable(TClientDataSet& table, const std::string& indexField);
    MainState& state_;
    // A table's keys with their values, side by side in one block of text and hashed
    // without regard to case, made once for each state of the table: a look-up reads
    // its slot and one piece of text, where the table's own search goes from its list
    // of rows to the row to its values, each likely out of the caches.
    struct TKeyValueCopy {
        struct Slot {
            uint32_t hash = 0;
            uint32_t at = ~0u;  // offset of the key in text, the value after it; ~0u: empty
            uint32_t keyLength = 0, valueLength = 0;
        };
        bool built = false;
        uint64_t generation = 0;
        std::vector<Slot> buckets;
        std::string text;
        void Build(TClientDataSet& table, int key, int value);
        // The value of the first row, in index order, whose key equals k without regard to case.
        bool Find(std::string_view k, std::string_view& value) const;
    };
    // Look-ups of one table between BeginTableLookups and EndTableLookups.
    struct TTableLookups {
        bool on = false;
        int key = -1, value = -1;  // field indexes
        uint64_t generation = 0;
        bool found = false;
        std::string last;  // the last key found
        TKeyValueCopy copy;
        // Makes the copy for the table as it is, unless it has it.
        void Prepare(TClientDataSet& table, const char* keyField, const char* valueField);
        void Begin(TClientDataSet& table, const char* keyField, const char* valueField);
        void End(TClientDataSet& table, const char* keyField);
        // Whether the look-up is answered here (false: it must locate); then hit tells
        // whether a row has the key, and value is its value (valid until the next Begin).
        bool Find(TClientDataSet& table, std::string_view key, bool& hit, std::string_view& value);
    };
    TTableLookups airportLookups_, airlineLookups_;
    std::map<const TClientDataSet*, TFileStamp> damaged_;  // tables left empty for a damaged file
    std::vector<std::exception_ptr> damageReports_;
};

// The board rows' fields: "Airline" (20 wide for departures, 30 for arrivals),
// "Flight", "Airport", "Time", "Remarks", "Model", "Slot" and "RecId".
void DefineBoardFields(TClientDataSet& ds, int airlineWidth);

// Appends and posts one board row; a text longer than its field is cut.
void AppendBoardRow(TClientDataSet& ds, const std::string& airline, const std::string& flight,
                    const std::string& airport, const std::string& time, const std::string& remarks,
                    const std::string& model, const std::string& slot);
