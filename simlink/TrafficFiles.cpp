/*
 * Reads AI traffic files as raw little-endian bytes through TrafficFile, which serves bytes either
 * from memory the caller keeps alive or from a small least-recently-used set of 32 KiB blocks read
 * with pread. Start-up indexing lists the Traffic*.bgl files and opens each one. It reads the
 * header at a fixed place from the fresh stream, then seeks to the aircraft records and hands each
 * title to a sink, which is either a dataset appender or the compact index. The plan search reads
 * the plan count and plan index at fixed offsets and walks the plans from last to first. Within
 * each plan it walks the legs as a cycle, testing each consecutive pair against a reference time
 * in 1/8192 units of the leg's repeat period. FindTrafficLeg goes through the shared cache instead
 * of reading a file directly.
 */
#include "simlink/TrafficFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "core/MainState.h"
#include "platform/ClientDataSet.h"
#include "platform/FileCase.h"
#include "platform/RegularFile.h"
#include "simlink/AircraftIndex.h"
#include "simlink/TrafficCache.h"

namespace {

// 32 KiB blocks, at most 8 of them: a search jumps between the plan index and
// the plans, so one block alone would be read again and again.
constexpr size_t BlockSize = 32 * 1024;
constexpr size_t MaxBlocks = 8;

// Both readers decode little-endian values whatever the host byte order; for example, the bytes
// 0x34 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Counts the characters before the first NUL, at most 4, so a field filled with four letters has
// no terminator and still yields 4.
size_t IcaoLength(const std::array<char, 4>& icao)
{
    size_t n = 0;
    while (n < icao.size() && icao[n] != '\0') ++n;
    return n;
}

// Exact match of text against the field. A text longer than 4, or one holding a NUL, never
// matches. A shorter text matches only when the field has a NUL right after it; for example, the
// field "KJF\0" matches "KJF" but not "KJ", since its third byte is 'F'.
bool IcaoEquals(const std::array<char, 4>& icao, const std::string& text)
{
    const size_t n = text.size();
    if (n > 4) return false;
    for (size_t i = 0; i < n; ++i)
        if (icao[i] != text[i] || text[i] == '\0') return false;
    return n == 4 || icao[n] == '\0';
}

// Copies the characters before the first NUL and leaves the rest zero, so bytes that follow a NUL
// in the file come out as NUL.
std::array<char, 4> IcaoField(const std::array<char, 4>& icao)
{
    std::array<char, 4> out{};
    std::copy_n(icao.begin(), IcaoLength(icao), out.begin());
    return out;
}

// Layout of the 12-byte leg: departure and arrival time words at 0 and 2, the ICAO field at 4 to
// 7, the flight word at 8. When the file ends inside the leg, ReadAt fails before any field is
// assigned, so leg is left untouched.
bool ReadLeg(TrafficFile& file, uint64_t off, TrafficLeg& leg)
{
    uint8_t raw[TrafficLegSize];
    if (!file.ReadAt(off, raw, sizeof raw)) return false;
    leg.DepTime = Le16(raw);
    leg.ArrTime = Le16(raw + 2);
    std::memcpy(leg.LegIcao.data(), raw + 4, 4);
    leg.FlightWord = Le32(raw + 8);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TrafficFile

struct TrafficFile::Block {
    // The block covers the file offsets from No * BlockSize onward.
    uint64_t No = 0;
    // Bytes actually read: below BlockSize at the end of the file or after a read error, and 0
    // past the end.
    size_t Len = 0;
    // The value of Tick at the block's latest use; the block with the smallest value is the one
    // reused.
    uint64_t Used = 0;
    std::unique_ptr<uint8_t[]> Data{new uint8_t[BlockSize]};
};

TrafficFile::TrafficFile() = default;
TrafficFile::~TrafficFile() { Close(); }

bool TrafficFile::Open(const std::string& path)
{
    // Drops the previous descriptor and its blocks first, so cached bytes of the old file are
    // never served for the new one.
    Close();
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0) return false;
    Fd = fd;
    // A negative size reported by stat is taken as 0.
    OpenSize = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return true;
}

void TrafficFile::OpenMemory(const uint8_t* data, size_t size)
{
    Close();
    // Memory stays non-null even for null data, so Bytes takes the memory path; with size 0, every
    // read then fails at once.
    Memory = data ? data : reinterpret_cast<const uint8_t*>("");
    MemorySize = data ? size : 0;
    OpenSize = MemorySize;
}

void TrafficFile::Close()
{
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    Memory = nullptr;
    MemorySize = 0;
    OpenSize = 0;
    Pos = 0;
    // Last points into Blocks, so it must be cleared together with them.
    Last = nullptr;
    Blocks.clear();
}

// Only reached with an open descriptor. Last is tried first, then a scan of the cached blocks. A
// block past the end of the file is still cached, with Len 0.
TrafficFile::Block* TrafficFile::Load(uint64_t blockNo)
{
    if (Last && Last->No == blockNo) return Last;
    Block* slot = nullptr;
    for (auto& b : Blocks) {
        if (b->No == blockNo) {
            b->Used = ++Tick;
            return Last = b.get();
        }
        // During the scan, the least recently used block so far becomes the one to overwrite on a
        // miss.
        if (!slot || b->Used < slot->Used) slot = b.get();
    }
    // Below MaxBlocks a fresh block is added instead of overwriting one.
    if (Blocks.size() < MaxBlocks) {
        Blocks.push_back(std::make_unique<Block>());
        slot = Blocks.back().get();
    }
    slot->No = blockNo;
    slot->Used = ++Tick;
    // Len is reset before reading, so after a short read the block claims only the bytes actually
    // received.
    slot->Len = 0;
    const uint64_t base = blockNo * BlockSize;
    // pread may deliver fewer bytes than asked, so it is called again for the rest; an EINTR
    // interruption retries the same call.
    while (slot->Len < BlockSize) {
        const ssize_t got = ::pread(Fd, slot->Data.get() + slot->Len, BlockSize - slot->Len, off_t(base + slot->Len));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of file, or a read error: the bytes end here
        slot->Len += size_t(got);
    }
    return Last = slot;
}

// Returns a pointer to the byte at off and, in avail, how many bytes follow it without a break (to
// the end of memory or of its block). For example, off 40000 loads block 1, in = 40000 - 32768 =
// 7232, and avail = Len - 7232.
const uint8_t* TrafficFile::Bytes(uint64_t off, size_t& avail)
{
    avail = 0;
    if (Memory) {
        if (off >= MemorySize) return nullptr;
        avail = size_t(MemorySize - off);
        return Memory + off;
    }
    // Bounds off so that the block base plus up to BlockSize bytes stays within INT64_MAX when it
    // is passed to pread as off_t.
    if (Fd < 0 || off > uint64_t(INT64_MAX) - BlockSize) return nullptr;
    Block* b = Load(off / BlockSize);
    const size_t in = size_t(off % BlockSize);
    if (in >= b->Len) return nullptr;
    avail = b->Len - in;
    return b->Data.get() + in;
}

bool TrafficFile::ReadAt(uint64_t off, void* dst, size_t n)
{
    // When the whole range lies inside the latest block, it is copied in one step without going
    // through Bytes.
    if (Last && off / BlockSize == Last->No && off % BlockSize + n <= Last->Len) {
        std::memcpy(dst, Last->Data.get() + off % BlockSize, n);
        return true;
    }
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        size_t avail = 0;
        const uint8_t* p = Bytes(off, avail);
        // Chunks copied before the end of the file stay in dst; a range crossing a block boundary
        // loads both blocks.
        if (!p) return false;
        const size_t take = std::min(avail, n);
        std::memcpy(out, p, take);
        out += take;
        off += take;
        n -= take;
    }
    return true;
}

bool TrafficFile::ReadU32At(uint64_t off, uint32_t& value)
{
    uint8_t raw[4];
    if (!ReadAt(off, raw, 4)) return false;
    value = Le32(raw);
    return true;
}

// Copies from Pos and advances it by each chunk; at the end of the data it returns the count
// copied so far and leaves Pos there.
size_t TrafficFile::Read(void* dst, size_t n)
{
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < n) {
        size_t avail = 0;
        const uint8_t* p = Bytes(Pos, avail);
        if (!p) break;
        const size_t take = std::min(avail, n - done);
        std::memcpy(out + done, p, take);
        done += take;
        Pos += take;
    }
    return done;
}

// ---------------------------------------------------------------------------
// Header and aircraft records

std::string TrafficLeg::IcaoText() const { return std::string(LegIcao.data(), IcaoLength(LegIcao)); }

// Reads from the stream's current position, so on a freshly opened file the header block starts at
// offset 168 (0xA8).
int32_t ReadTrafficHeader(TrafficFile& stream, TrafficHeader& header)
{
    uint8_t skipped[TrafficSkippedBytes];
    if (stream.Read(skipped, sizeof skipped) < sizeof skipped) return TrafficReadShort;
    if (stream.Read(header.Bytes.data(), header.Bytes.size()) < header.Bytes.size()) return TrafficReadShort;
    return TrafficReadOk;
}

int32_t ReadTrafficAircraft(TrafficFile& stream, const TrafficHeader& header, const std::string& fileName,
                            const TrafficAircraftSink& addRow)
{
    uint8_t block[8];
    // The aircraft block's first 8 bytes; its second u32 is the offset where the records start.
    stream.Seek(header.AircraftBlockOffset());
    if (stream.Read(block, sizeof block) < sizeof block) return TrafficReadShort;
    stream.Seek(Le32(block + 4));

    // A record never holds more than 65535 bytes, so one buffer of that size
    // serves every record; a count from the file never sizes an allocation.
    std::unique_ptr<char[]> title(new char[65536]);
    std::string text;
    // Every record takes at least 11 bytes of the file, so a huge count ends
    // at the end of the file with a short read.
    for (uint32_t i = 0; i < header.AircraftCount(); ++i) {
        uint8_t head[TrafficRecordHeadSize];
        if (stream.Read(head, sizeof head) < sizeof head) return TrafficReadShort;
        // The first word is the record's whole size, head included; for example, size 30 leaves 20
        // title bytes.
        const uint16_t size = Le16(head);
        if (size <= TrafficRecordHeadSize) return TrafficReadShort;  // no title bytes: a short read
        const size_t n = size - TrafficRecordHeadSize;
        if (stream.Read(title.get(), n) < n) return TrafficReadShort;
        // The title ends at its first NUL within the n bytes, or at n when there is none.
        text.assign(title.get(), strnlen(title.get(), n));
        addRow(text, fileName);
    }
    return TrafficReadOk;
}

namespace {

// Appends one aircraft-index row per title.
TrafficAircraftSink AircraftIndexRows(TClientDataSet& AircraftIndex)
{
    // The fields are looked up once, not once per row. The sink keeps a reference to the dataset,
    // which must outlive it.
    TField* aircraft = &AircraftIndex.FieldByName("Aircraft");
    TField* file = &AircraftIndex.FieldByName("FileName");
    return [&AircraftIndex, aircraft, file](const std::string& title, const std::string& name) {
        AircraftIndex.Append();
        aircraft->SetAsString(title);
        file->SetAsString(name);
        AircraftIndex.Post();
    };
}

}  // namespace

int32_t ReadTrafficAircraft(TrafficFile& stream, const TrafficHeader& header, const std::string& fileName,
                            TClientDataSet& AircraftIndex)
{
    return ReadTrafficAircraft(stream, header, fileName, AircraftIndexRows(AircraftIndex));
}

std::vector<std::string> FindTrafficFiles(const std::string& trafficPath)
{
    return ListFilesNoCase(trafficPath, "Traffic*.bgl");
}

std::vector<std::string> TrafficFilePaths(const std::string& trafficPath)
{
    // The folder is resolved by case once, and each listed name is joined to it.
    const std::string folder = ResolvePathNoCase(TrafficFilePath(trafficPath, ""));
    std::vector<std::string> paths;
    for (const std::string& name : FindTrafficFiles(trafficPath)) paths.push_back(JoinPath(folder, name));
    return paths;
}

namespace {

// Each traffic file's aircraft records; only the blocks that hold them are read.
void ForEachTrafficFile(const std::string& trafficPath, const TrafficAircraftSink& addRow)
{
    const std::string folder = ResolvePathNoCase(TrafficFilePath(trafficPath, ""));
    for (const std::string& name : FindTrafficFiles(trafficPath)) {
        TrafficFile file;
        // A file that cannot be opened is skipped; the files after it are still read.
        if (!file.Open(JoinPath(folder, name))) continue;
        TrafficHeader header;
        if (ReadTrafficHeader(file, header) == TrafficReadOk)
            ReadTrafficAircraft(file, header, name, addRow);  // rows before a short read stay
        file.Close();
    }
}

}  // namespace

void IndexTrafficFiles(const std::string& trafficPath, const TrafficAircraftSink& addRow)
{
    ForEachTrafficFile(trafficPath, addRow);
}

void IndexTrafficFiles(const std::string& trafficPath, TAircraftIndex& index)
{
    // Cleared first, so indexing again does not add each title twice.
    index.Clear();
    uint32_t fileNo = 0;
    std::string current;
    bool first = true;
    ForEachTrafficFile(trafficPath, [&](const std::string& title, const std::string& fileName) {
        // Rows arrive grouped by file in file order, so comparing against the previous row's name
        // registers each file once. The first flag registers the first file whatever its name. A
        // file without titles is never added.
        if (first || fileName != current) {
            fileNo = index.AddFile(fileName);
            current = fileName;
            first = false;
        }
        index.Add(title, fileNo);
    });
    index.Finish();
}

void IndexTrafficFiles(const std::string& trafficPath, TClientDataSet& AircraftIndex)
{
    // Activated before AircraftIndexRows looks up its fields by name.
    AircraftIndex.SetActive(true);
    const TrafficAircraftSink addRow = AircraftIndexRows(AircraftIndex);
    // The catch re-enables the controls before rethrowing, so an exception during indexing does
    // not leave them disabled.
    AircraftIndex.DisableControls();
    try {
        IndexTrafficFiles(trafficPath, addRow);
    } catch (...) {
        AircraftIndex.EnableControls();
        throw;
    }
    AircraftIndex.EnableControls();
}

// ---------------------------------------------------------------------------
// Circle functions

namespace {
// Measures v forward from a: v moves one period ahead unless it is strictly after a. For example,
// a = 8000 and v = 100 give 8292, while v equal to a gives a + 8192, one full lap.
int Unwrap(int a, int v) { return v > a ? v : v + TrafficPeriodUnits; }
}  // namespace

// For example, with a = 8000, b = 100 and t = 50: 8242 <= 8292, so t lies inside a window that
// wraps past 8191.
bool InCyclicWindow(int a, int b, int t) { return Unwrap(a, t) <= Unwrap(a, b); }

bool NearerToStart(int a, int b, int t)
{
    const int t2 = Unwrap(a, t);
    // Both distances are taken forward. For a = 8000, b = 100 and t = 50, the distance from a is
    // 242 against 50 to b, so the result is false.
    return t2 - a < Unwrap(a, b) - t2;
}

float PeriodUnitsToHours(int units, int code)
{
    // The mask keeps the index within PeriodHours. For example, 2048 units with code 6 (24 hours)
    // give 6.0 hours.
    const float hours = units * (1.0f / TrafficPeriodUnits) * float(PeriodHours[size_t(code & 7)]);
    return hours;
}

bool LegLeavesOnDay(const TrafficLeg& cur, uint8_t dayOfWeek)
{
    // Only weekly legs can match a day. The day is the number of whole days in the departure
    // seconds, 0 to 6, since 8191 units of 168 hours stay under 604800 seconds.
    return TimeWordCode(cur.DepTime) == PeriodCodeWeekly && LegDepartureSeconds(cur) / 86400 == dayOfWeek;
}

bool TakeLegBefore(const TrafficLeg& prev, int a, int b, int t)
{
    return NearerToStart(a, b, t) && NearerToStart(a, TimeWordUnits(prev.ArrTime), t);
}

TrafficLegInfo LegInfoOf(const TrafficLeg& legBefore, const TrafficLeg& chosen)
{
    TrafficLegInfo info;
    // Each leg stores the airport where it ends, so the departure airport comes from the leg
    // before.
    info.DepIcao = IcaoField(legBefore.LegIcao);
    info.ArrIcao = IcaoField(chosen.LegIcao);
    // The conversion to int32_t drops the fraction, giving whole hours.
    info.DepHours = int32_t(PeriodUnitsToHours(TimeWordUnits(chosen.DepTime), TimeWordCode(chosen.DepTime)));
    info.ArrHours = int32_t(PeriodUnitsToHours(TimeWordUnits(chosen.ArrTime), TimeWordCode(chosen.ArrTime)));
    info.FlightNo = chosen.FlightNumber();
    return info;
}

uint32_t LegDepartureSeconds(const TrafficLeg& leg)
{
    const uint64_t t = uint64_t(TimeWordUnits(leg.DepTime));
    const uint64_t h = uint64_t(PeriodHours[size_t(TimeWordCode(leg.DepTime))]);
    // Adding 4096, half of 8192, rounds to the nearest second. For example, 4096 units of a weekly
    // period give 4096 * 604800 / 8192 = 302400 s, which is day 3.
    return uint32_t((t * (h * 3600) + 4096) / 8192);
}

// Folds refWeekHours into one period. For example, 30 hours in a 24-hour period: q = 1.25, f =
// 0.25, x = 6, now = 6 * 8192 / 24 = 2048.
int TrafficReferenceUnits(float refWeekHours, int periodHours)
{
    const float h = float(periodHours);
    const float q = refWeekHours / h;
    const float f = q - std::floor(q);
    const float x = h * f;
    const float now = x * 8192.0f / h;
    if (!(now >= 0.0f && now < 16384.0f)) return 0;  // not a finite time: a converted NaN is undefined
    return int(now);
}

// ---------------------------------------------------------------------------
// Flight-plan search

std::string TrafficFilePath(const std::string& trafficPath, const std::string& fileName)
{
    return NativePath(trafficPath + fileName);
}

TrafficLegInfo SearchTrafficPlans(TrafficFile& file, int32_t flightNo, float refWeekHours, const std::string& fromIcao,
                                  const std::string& toIcao, uint8_t dayOfWeek)
{
    // The default value is the not-found result returned on every failure.
    const TrafficLegInfo notFound;
    uint32_t count = 0, indexOff = 0;
    if (!file.ReadU32At(TrafficPlanCountPos, count) || !file.ReadU32At(TrafficPlanIndexPos, indexOff)) return notFound;

    // Plans of an honest file do not overlap, so the reads stay below the
    // file's size; plans that all point into one long run of legs would make
    // the search quadratic. Past this budget the file counts as damaged.
    uint64_t budget = 2 * file.Size() + 1024;
    // Each plan-index entry and each leg read costs one unit; once the budget is spent, the search
    // returns not found.
    auto spend = [&budget]() {
        if (budget == 0) return false;
        --budget;
        return true;
    };

    // -1 marks a period not yet worked out; TrafficReferenceUnits never returns a negative value.
    std::array<int, 8> refUnits;  // t of each period, worked out when first needed
    refUnits.fill(-1);
    // Counts p from count - 1 down to 0; the test runs before the decrement, so a count of 0 runs
    // no iteration.
    for (uint64_t p = count; p-- > 0;) {
        uint32_t P = 0, S = 0;
        // Index entries are 8 bytes each; the plan's offset is the u32 at byte 4 of entry p.
        if (!spend() || !file.ReadU32At(uint64_t(indexOff) + 4 + 8 * p, P)) return notFound;
        if (!file.ReadU32At(P, S)) return notFound;
        if (S < TrafficPlanHeadSize + TrafficLegSize) continue;  // no whole leg
        // For example, S = 58 gives (58 - 22) / 12 = 3 legs; leftover bytes are ignored.
        const uint32_t L = (S - TrafficPlanHeadSize) / TrafficLegSize;
        // Legs are numbered from 1; each read spends budget.
        auto legAt = [&](uint32_t n, TrafficLeg& leg) {
            return spend() &&
                   ReadLeg(file, uint64_t(P) + TrafficPlanHeadSize + uint64_t(TrafficLegSize) * (n - 1), leg);
        };
        // A plan repeats, so the leg before leg 1 is the last leg.
        auto before = [L](uint32_t n) { return n == 1 ? L : n - 1; };

        TrafficLeg prev, cur;
        // prev starts as the last leg, so the first pair tested is last to first.
        if (!legAt(L, prev)) return notFound;
        // The reference time uses the period of the last leg's departure word, for every pair in
        // this plan.
        const int code = TimeWordCode(prev.DepTime);
        if (refUnits[size_t(code)] < 0)
            refUnits[size_t(code)] = TrafficReferenceUnits(refWeekHours, PeriodHours[size_t(code)]);
        const int t = refUnits[size_t(code)];

        for (uint32_t n = 1; n <= L; ++n) {
            if (!legAt(n, cur)) return notFound;
            const int a = TimeWordUnits(prev.DepTime), b = TimeWordUnits(cur.DepTime);
            // A pair matches when t lies after prev's departure and not after cur's, prev ends at
            // fromIcao, and cur ends at toIcao.
            if (!(InCyclicWindow(a, b, t) && IcaoEquals(prev.LegIcao, fromIcao) && IcaoEquals(cur.LegIcao, toIcao))) {
                prev = cur;
                continue;
            }
            // The first matching pair decides the plan.
            if (!LegLeavesOnDay(cur, dayOfWeek)) break;
            // When TakeLegBefore holds, the reported leg is prev itself, numbered before(n).
            const uint32_t chosenNo = TakeLegBefore(prev, a, b, t) ? before(n) : n;
            TrafficLeg legBefore, chosen;
            // Both legs are read again by number, since the chosen leg's predecessor may not be in
            // hand.
            if (!legAt(before(chosenNo), legBefore) || !legAt(chosenNo, chosen)) return notFound;
            const TrafficLegInfo info = LegInfoOf(legBefore, chosen);
            if (flightNo != 0 && int32_t(info.FlightNo) != flightNo) break;  // another flight: keep looking
            return info;
        }
    }
    return notFound;
}

TrafficLegInfo FindTrafficLeg(const std::string& trafficPath, const std::string& fileName, int32_t flightNo,
                              int32_t /*unused*/, float refWeekHours, const std::string& fromIcao,
                              const std::string& toIcao, uint8_t dayOfWeek)
{
    if (fileName.empty()) return TrafficLegInfo{};  // would name the folder itself
    TTrafficFileCache& cache = TTrafficFileCache::Shared();
    // The folder as written first; a folder whose letter case differs on
    // disk costs a directory walk, and only then.
    const std::string path = TrafficFilePath(trafficPath, fileName);
    auto found = cache.Search(path, flightNo, refWeekHours, fromIcao, toIcao, dayOfWeek);
    // value_or turns an empty result into the not-found default.
    if (!found) found = cache.Search(ResolvePathNoCase(path), flightNo, refWeekHours, fromIcao, toIcao, dayOfWeek);
    return found.value_or(TrafficLegInfo{});
}

TrafficLegInfo FindTrafficLeg(const MainState& state, const std::string& fileName, int32_t flightNo, int32_t unused,
                              float refWeekHours, const std::string& fromIcao, const std::string& toIcao,
                              uint8_t dayOfWeek)
{
    return FindTrafficLeg(state.TrafficPath, fileName, flightNo, unused, refWeekHours, fromIcao, toIcao, dayOfWeek);
}
