#pragma once
// Traffic files kept decoded between flight-plan searches. A file is read whole
// once and its legs are indexed by (departure airport, arrival airport), so a
// search looks only at the legs between the two airports it asks for, not at
// every plan of the file. Decoded files are keyed by their identity on disk
// (device, inode, size, modification and change times): a file replaced or
// rewritten is read again at the next search. Decoding runs on a worker thread;
// until a file is decoded its searches read it plan by plan, as they did before.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "simlink/TrafficFiles.h"

// Bytes of a file as read: the buffer is not zeroed first, the read fills it.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TNoInitAllocator<U>;
    };
    TNoInitAllocator() = default;
    template <class U>
    TNoInitAllocator(const TNoInitAllocator<U>&) noexcept
    {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using TTrafficBytes = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

// One traffic file's flight plans, decoded from its bytes.
class TTrafficPlanIndex {
public:
    explicit TTrafficPlanIndex(TTrafficBytes bytes);

    // The same answer as SearchTrafficPlans on the same bytes.
    TrafficLegInfo Search(int32_t flightNo, float refWeekHours, const std::string& fromIcao, const std::string& toIcao,
                          uint8_t dayOfWeek) const;

    const TTrafficBytes& Bytes() const { return bytes_; }
    // Heap bytes held (file bytes and index).
    size_t MemoryBytes() const;
    // True when the plans overlap one another, as no honest file's do: such a
    // file is searched plan by plan, as read, with that search's bounds.
    bool SearchedAsRead() const { return asRead_; }

private:
    struct Plan {
        uint32_t Offset;    // P
        uint32_t Legs;      // L
        uint32_t FirstLeg;  // number of its leg 1 among the indexed legs
        int Code;           // period code of leg L's departure
    };
    // Airports are numbered per file; a leg pair is (number of the airport of
    // the leg before, number of the leg's airport, leg number), packed so
    // that sorted pairs run by airports, then in the order the search visits
    // the legs.
    static constexpr int kLegBits = 24;
    static constexpr int kAirportBits = 20;
    uint32_t AirportNo(uint32_t icao) const;  // ~0u when the file has none

    TrafficLeg LegAt(const Plan& plan, uint32_t n) const;

    TTrafficBytes bytes_;
    bool readable_ = false;  // the plan count and the index's offset can be read
    bool asRead_ = false;
    // A search touches a few places of a file's index, each likely out of the caches (a
    // scan searches a hundred files): each step looks in one place, or searches the short
    // run of one airport's pairs, rather than searching the whole index.
    std::vector<Plan> plans_;  // plans with legs, from the last index entry down
    // A leg's plan: the plans' first legs marked in a bit per leg, with the marks before
    // each word of 64 counted (a fraction of a byte per leg, and two looks).
    std::vector<uint64_t> planStarts_;
    std::vector<uint32_t> startsBefore_;
    uint32_t PlanOfLeg(uint32_t leg) const;
    std::vector<uint64_t> pairs_;      // sorted
    std::vector<uint32_t> fromStart_;  // first pair of each airport of the leg before; one more at the end
    struct AirportSlot {
        uint32_t Icao;
        uint32_t No;  // ~0u: empty
    };
    std::vector<AirportSlot> airportSlots_;  // ICAO key -> number, hashed
    int airportBits_ = 0;                    // airportSlots_ holds 2^airportBits_
};

// Identity of a file on disk.
struct TTrafficFileId {
    uint64_t Device = 0, Inode = 0, Size = 0;
    int64_t ModifiedNs = 0, ChangedNs = 0;
    bool operator==(const TTrafficFileId&) const = default;
};

// Whether a file system of this statfs type keeps a change time of its own, which any
// write or change of times moves. On those the identity shows every rewrite; FAT, exFAT,
// FUSE mounts, network and unknown file systems are not trusted (their change time may
// follow the modification time, which a copy can put back).
bool FileSystemKeepsChangeTime(uint64_t statfsType);

// Decoded traffic files shared by the window's searches and a worker thread that decodes
// them; every member may be called from either.
class TTrafficFileCache {
public:
    TTrafficFileCache();
    // Drops the queued files and waits for the one being decoded.
    ~TTrafficFileCache();
    TTrafficFileCache(const TTrafficFileCache&) = delete;
    TTrafficFileCache& operator=(const TTrafficFileCache&) = delete;

    // The cache the program's searches share.
    static TTrafficFileCache& Shared();

    // The flight-plan search of the file at path, which is never read whole here: on its
    // decoded plans while they are kept and the file is the same; when the worker is
    // decoding it, on those once it is done (a wait of one file's decoding); else plan by
    // plan as read, the file then put first in the worker's queue. nullopt when no
    // regular file opens at path.
    std::optional<TrafficLegInfo> Search(const std::string& path, int32_t flightNo, float refWeekHours,
                                         const std::string& fromIcao, const std::string& toIcao, uint8_t dayOfWeek);

    // The decoded file at path, read and decoded now unless the cache has it. nullptr when
    // it is not a regular file that opens, or is searched as read: larger than the cap,
    // on a file system whose times may hide a rewrite, or not decodable (out of memory).
    std::shared_ptr<const TTrafficPlanIndex> Get(const std::string& path);
    // Keeps a file read elsewhere (start-up's indexing); id from its fstat.
    void Put(const std::string& path, const TTrafficFileId& id, TTrafficBytes bytes);

    // The worker thread decodes these files, in this order, after those queued before.
    void DecodeInBackground(const std::vector<std::string>& paths);
    // Until the worker has nothing left to do.
    void WaitIdle();
    // The files not started yet are dropped.
    void CancelQueued();

    // A file changed less than this long before it was read may change again
    // within the same tick of the file system's clock without its times
    // showing it; it is read again at each search until it is older.
    void SetRecentMargin(int64_t ns);
    // Upper bound on the bytes kept (file and index); the least recently used go first.
    void SetCapacity(uint64_t bytes);
    uint64_t Capacity() const;
    // A larger file is not read whole (decoded it takes up to about twice its size): it is
    // searched plan by plan, in bounded memory.
    uint64_t MaxFileBytes() const { return Capacity() / 2; }
    // Whether the identity of the file at path shows a rewrite (by default from the file
    // system's type); files where it does not are never kept.
    // nullptr: the file system's type again.
    void SetChangeTimeCheck(std::function<bool(const std::string& path)> check);
    void Clear();

    uint64_t Reads() const;  // files read and decoded
    size_t Files() const;    // files kept decoded
    uint64_t MemoryBytes() const;

private:
    struct Entry {
        TTrafficFileId Id;
        int64_t ReadNs = 0;  // wall clock when read
        uint64_t LastUse = 0;
        // nullptr: known to be searched as read while the file stays the same.
        std::shared_ptr<const TTrafficPlanIndex> Index;
    };
    struct KeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& k) const { return k.first * 1000003u ^ k.second; }
    };
    using Key = std::pair<uint64_t, uint64_t>;  // device, inode

    bool Trusted(const Entry& e) const { return e.Id.ChangedNs + recentMarginNs_ <= e.ReadNs; }
    // With mutex_ held.
    std::shared_ptr<const TTrafficPlanIndex> StoreLocked(const TTrafficFileId& id, int64_t readNs,
                                                         std::shared_ptr<const TTrafficPlanIndex> index);
    void Queue(const std::string& path, bool first);
    void Work();

    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    int64_t recentMarginNs_ = 3'000'000'000;  // covers file systems with 2-second times
    uint64_t capacity_ = 512ull << 20;
    uint64_t held_ = 0;
    uint64_t useTick_ = 0;
    uint64_t reads_ = 0;
    std::function<bool(const std::string&)> changeTimeCheck_;

    std::deque<std::string> queue_;
    bool busy_ = false, stop_ = false;
    Key current_{~0ull, ~0ull};  // the file the worker is decoding
    std::condition_variable wake_, idle_, done_;
    std::thread worker_;  // started with the first queued file
};

// Reads a regular file whole; false when it does not open, is not a regular
// file or holds more than maxBytes. id is taken from the open file.
bool ReadTrafficFileWhole(const std::string& path, TTrafficBytes& bytes, TTrafficFileId& id,
                          uint64_t maxBytes = UINT64_MAX);
