#pragma once
// Reader of the simulator's AI-traffic files ("Traffic*.bgl"): the aircraft
// index built at start-up and the flight-plan search of a parked departure.
// The files are only read, never written. The search keeps files decoded
// between calls (TrafficCache.h), checking at each call that the file on disk
// is still the one decoded, so a file replaced on disk is seen by the next call.
// Files are decoded on a worker thread; one not decoded is searched as read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAircraftIndex;
class TClientDataSet;
struct MainState;

// Result codes of the header and aircraft readers.
constexpr int32_t TrafficReadOk = 0;
constexpr int32_t TrafficReadShort = 5;

// Fixed places of the file layout.
constexpr uint32_t TrafficSkippedBytes = 168;   // bytes before the header block
constexpr uint32_t TrafficHeaderSize = 84;      // the header block
constexpr uint32_t TrafficPlanCountPos = 0xD4;  // u32 FlightPlanCount
constexpr uint32_t TrafficPlanIndexPos = 0xE4;  // u32 FlightPlanIndexOffset
constexpr uint32_t TrafficPlanHeadSize = 22;    // size word and bytes not read
constexpr uint32_t TrafficLegSize = 12;
constexpr uint32_t TrafficRecordHeadSize = 10;  // size word and bytes not read

// Time words: 1/8192 of the repeat period in bits 0-12, period code in 13-15.
constexpr int TrafficPeriodUnits = 8192;
constexpr std::array<int, 8> PeriodHours = {1, 2, 4, 6, 8, 12, 24, 168};
constexpr int PeriodCodeDaily = 6;
constexpr int PeriodCodeWeekly = 7;

inline int TimeWordUnits(uint16_t word) { return word & 0x1FFF; }
inline int TimeWordCode(uint16_t word) { return word >> 13; }

// The 84-byte block at file offset 0xA8, kept as read.
struct TrafficHeader {
    std::array<uint8_t, TrafficHeaderSize> Bytes{};

    uint32_t AircraftCount() const { return U32(0x18); }
    uint32_t AircraftBlockOffset() const { return U32(0x28); }

private:
    uint32_t U32(size_t at) const
    {
        return uint32_t(Bytes[at]) | uint32_t(Bytes[at + 1]) << 8 | uint32_t(Bytes[at + 2]) << 16 |
               uint32_t(Bytes[at + 3]) << 24;
    }
};

// One leg of a flight plan, 12 bytes in the file.
struct TrafficLeg {
    uint16_t DepTime = 0;
    uint16_t ArrTime = 0;
    std::array<char, 4> LegIcao{};  // airport where the leg ends, NUL-filled
    uint32_t FlightWord = 0;        // flight number in bits 10-23

    uint16_t FlightNumber() const { return uint16_t((FlightWord >> 10) & 0x3FFF); }
    // The ICAO text: up to the first NUL, at most 4 characters.
    std::string IcaoText() const;
};

// What the flight-plan search found. The ICAO fields are 4 bytes without a
// terminating NUL; bytes after a NUL are NUL.
struct TrafficLegInfo {
    std::array<char, 4> DepIcao{'-', '-', '-', '-'};
    int32_t DepHours = 0;  // whole hours since the start of the leg's period
    std::array<char, 4> ArrIcao{'-', '-', '-', '-'};
    int32_t ArrHours = 0;
    uint16_t FlightNo = 0;  // 0 when nothing was found

    bool operator==(const TrafficLegInfo&) const = default;
};

// A traffic file opened for reading as raw bytes. Reads go through a few
// blocks read whole, so walking the file costs a handful of system calls
// instead of one per field; the blocks live only as long as the object.
// Works like a stream (Seek/Read) and by offset (ReadAt).
class TrafficFile {
public:
    TrafficFile();
    ~TrafficFile();
    TrafficFile(const TrafficFile&) = delete;
    TrafficFile& operator=(const TrafficFile&) = delete;

    // Opens a file; false when it cannot be opened.
    bool Open(const std::string& path);
    // Reads from memory the caller keeps alive (fuzzing, tests).
    void OpenMemory(const uint8_t* data, size_t size);
    void Close();
    // Size when opened; reads still see what the file holds at the time.
    uint64_t Size() const { return OpenSize; }

    // Reads n bytes at off; false (dst then undefined) when the file ends before.
    bool ReadAt(uint64_t off, void* dst, size_t n);
    bool ReadU32At(uint64_t off, uint32_t& value);

    // Stream view: a seek always succeeds, a read past the end comes short.
    void Seek(uint64_t off) { Pos = off; }
    // Returns the number of bytes read (fewer at the end of the file).
    size_t Read(void* dst, size_t n);

private:
    struct Block;
    const uint8_t* Bytes(uint64_t off, size_t& avail);
    Block* Load(uint64_t blockNo);

    int Fd = -1;
    const uint8_t* Memory = nullptr;
    uint64_t MemorySize = 0;
    uint64_t OpenSize = 0;
    uint64_t Pos = 0;
    uint64_t Tick = 0;
    Block* Last = nullptr;  // the block of the latest read, tried first
    std::vector<std::unique_ptr<Block>> Blocks;
};

// Reads and discards 168 bytes, then reads the header block. 0, or 5 when the
// file holds fewer than 252 bytes.
int32_t ReadTrafficHeader(TrafficFile& stream, TrafficHeader& header);

// Receives each aircraft title of a file with the file's name.
using TrafficAircraftSink = std::function<void(const std::string& title, const std::string& fileName)>;

// Hands every aircraft record's title to addRow, in file order. 0 when all
// AircraftCount records were read, 5 when a read came short (the records
// before it are kept).
int32_t ReadTrafficAircraft(TrafficFile& stream, const TrafficHeader& header, const std::string& fileName,
                            const TrafficAircraftSink& addRow);
// The same into the aircraft index ("Aircraft", "FileName"), which must be
// active. An exception of the dataset passes to the caller.
int32_t ReadTrafficAircraft(TrafficFile& stream, const TrafficHeader& header, const std::string& fileName,
                            TClientDataSet& AircraftIndex);

// Names of the "Traffic*.bgl" files of a folder (folder and names matched
// without regard to case), sorted by name without regard to case so the index
// is the same on every platform.
std::vector<std::string> FindTrafficFiles(const std::string& trafficPath);
// Their paths, in the same order.
std::vector<std::string> TrafficFilePaths(const std::string& trafficPath);

// Start-up's indexing: every traffic file of trafficPath into addRow. A file
// that cannot be opened or is shorter than its header adds nothing.
void IndexTrafficFiles(const std::string& trafficPath, const TrafficAircraftSink& addRow);
// Start-up's indexing into the compact aircraft index, sorted when it returns.
void IndexTrafficFiles(const std::string& trafficPath, TAircraftIndex& index);
// Makes AircraftIndex active (an error of that passes to the
// caller), then appends one row per aircraft record of every traffic file.
void IndexTrafficFiles(const std::string& trafficPath, TClientDataSet& AircraftIndex);

// Circle functions on times of 0 to 8191 units.
bool InCyclicWindow(int a, int b, int t);  // t after a and not after b
bool NearerToStart(int a, int b, int t);   // t strictly nearer to a than to b
float PeriodUnitsToHours(int units, int code);
uint32_t LegDepartureSeconds(const TrafficLeg& leg);

// The rules both flight-plan searches share, for a matching pair of legs prev -> cur whose
// departure units are a and b around the reference t: whether cur leaves weekly on that day,
// whether the leg before is the one meant, and what is reported of the chosen leg.
bool LegLeavesOnDay(const TrafficLeg& cur, uint8_t dayOfWeek);
bool TakeLegBefore(const TrafficLeg& prev, int a, int b, int t);
TrafficLegInfo LegInfoOf(const TrafficLeg& legBefore, const TrafficLeg& chosen);

// The reference position, in 1/8192 units, of refWeekHours in a period.
int TrafficReferenceUnits(float refWeekHours, int periodHours);

// Searches the flight plans of trafficPath + fileName, from the last plan to
// the first, for the leg from fromIcao to toIcao due at refWeekHours that
// departs on dayOfWeek. flightNo 0 takes any flight; another value takes only
// a leg with that number. unused is not read. The not-found value is
// "----", 0, "----", 0, 0.
TrafficLegInfo FindTrafficLeg(const std::string& trafficPath, const std::string& fileName, int32_t flightNo,
                              int32_t unused, float refWeekHours, const std::string& fromIcao,
                              const std::string& toIcao, uint8_t dayOfWeek);
// The same in state.TrafficPath.
TrafficLegInfo FindTrafficLeg(const MainState& state, const std::string& fileName, int32_t flightNo, int32_t unused,
                              float refWeekHours, const std::string& fromIcao, const std::string& toIcao,
                              uint8_t dayOfWeek);
// The search on a file already open.
TrafficLegInfo SearchTrafficPlans(TrafficFile& file, int32_t flightNo, float refWeekHours, const std::string& fromIcao,
                                  const std::string& toIcao, uint8_t dayOfWeek);

// The file's path: a plain concatenation, as the program's Windows paths are
// joined, with backslashes as separators.
std::string TrafficFilePath(const std::string& trafficPath, const std::string& fileName);
