#include "simlink/TrafficCache.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A leg's ICAO field as its text reads it: the bytes after the first NUL are NUL.
uint32_t IcaoKey(const uint8_t* p)
{
    uint32_t key = 0;
    for (int i = 0; i < 4 && p[i]; ++i) key |= uint32_t(p[i]) << (8 * i);
    return key;
}

// The key of a searched code; false when no leg's text can equal it.
bool TextKey(const std::string& text, uint32_t& key)
{
    if (text.size() > 4) return false;
    key = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') return false;
        key |= uint32_t(uint8_t(text[i])) << (8 * i);
    }
    return true;
}

// A slot for an ICAO key in a table of 2^bits slots: the high bits of the product, as the
// low ones follow the first letter alone.
size_t IcaoSlot(uint32_t icao, int bits) { return bits == 0 ? 0 : size_t((icao * 0x9E3779B1u) >> (32 - bits)); }

// Decoded in a few tens of milliseconds.
constexpr uint64_t kWaitForDecodeBytes = 16u << 20;

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TTrafficFileId IdOf(const struct stat& st)
{
    TTrafficFileId id;
    id.Device = uint64_t(st.st_dev);
    id.Inode = uint64_t(st.st_ino);
    id.Size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    id.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.ChangedNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// TTrafficPlanIndex

TTrafficPlanIndex::TTrafficPlanIndex(TTrafficBytes bytes) : bytes_(std::move(bytes))
{
    const uint64_t size = bytes_.size();
    const uint8_t* b = bytes_.data();
    auto u32 = [&](uint64_t off, uint32_t& v) {
        if (off + 4 > size) return false;
        v = Le32(b + off);
        return true;
    };
    uint32_t count = 0, indexOff = 0;
    readable_ = u32(TrafficPlanCountPos, count) && u32(TrafficPlanIndexPos, indexOff);
    if (!readable_) return;

    // The plans in the order the search visits them, from the last index
    // entry down. An entry, size or last leg that cannot be read ends every
    // search that reaches it with nothing found, so the plans below it are
    // never reached.
    // Plans of an honest file do not overlap, so their legs number at most
    // size / 12; more means overlapping plans, whose search is bounded by
    // reading as it goes (see SearchTrafficPlans).
    const uint64_t legLimit = size / TrafficLegSize;
    uint64_t legs = 0;
    for (uint64_t p = count; p-- > 0;) {
        uint32_t P = 0, S = 0;
        if (!u32(uint64_t(indexOff) + 4 + 8 * p, P) || !u32(P, S)) break;
        if (S < TrafficPlanHeadSize + TrafficLegSize) continue;
        const uint32_t L = (S - TrafficPlanHeadSize) / TrafficLegSize;
        if (uint64_t(P) + TrafficPlanHeadSize + uint64_t(TrafficLegSize) * L > size) break;
        if (legs + L > legLimit || legs + L >= (1u << kLegBits)) {
            asRead_ = true;
            std::vector<Plan>().swap(plans_);  // assigning {} would keep the capacity
            return;
        }
        const uint8_t* last = b + P + TrafficPlanHeadSize + TrafficLegSize * (L - 1);
        plans_.push_back({P, L, uint32_t(legs), TimeWordCode(Le16(last))});
        legs += L;
    }
    plans_.shrink_to_fit();

    // Number the airports in order of appearance (a small open-addressing
    // table: a file names a few hundred airports), then pack and sort the pairs.
    size_t slots = 64;
    constexpr uint32_t maxAirports = (1u << kAirportBits) - 1;
    while (slots < 2 * std::min<uint64_t>(legs, maxAirports)) slots *= 2;
    std::vector<uint32_t> slotIcao(slots), slotNo(slots, ~0u);
    uint32_t airports = 0;
    bool tooMany = false;
    auto number = [&](uint32_t icao) -> uint32_t {
        size_t i = (icao * 0x9E3779B1u) & (slots - 1);
        while (slotNo[i] != ~0u) {
            if (slotIcao[i] == icao) return slotNo[i];
            i = (i + 1) & (slots - 1);
        }
        if (airports == maxAirports) {
            tooMany = true;
            return 0;
        }
        slotIcao[i] = icao;
        return slotNo[i] = airports++;
    };
    const auto legNo = [&](const Plan& plan, uint32_t n) {
        return number(IcaoKey(b + plan.Offset + TrafficPlanHeadSize + TrafficLegSize * (n - 1) + 4));
    };
    pairs_.reserve(legs);
    for (const Plan& plan : plans_) {
        uint64_t before = legNo(plan, plan.Legs);
        for (uint32_t n = 1; n <= plan.Legs; ++n) {
            const uint64_t here = legNo(plan, n);
            pairs_.push_back(before << (kAirportBits + kLegBits) | here << kLegBits | (plan.FirstLeg + n - 1));
            before = here;
        }
    }
    if (tooMany) {  // more airports than a pair can number: searched as read
        asRead_ = true;
        std::vector<Plan>().swap(plans_);
        std::vector<uint64_t>().swap(pairs_);
        return;
    }
    std::sort(pairs_.begin(), pairs_.end());

    airportBits_ = 1;
    while ((size_t(1) << airportBits_) < 2 * size_t(airports)) ++airportBits_;
    airportSlots_.assign(size_t(1) << airportBits_, AirportSlot{0, ~0u});
    const size_t mask = airportSlots_.size() - 1;
    for (size_t i = 0; i < slots; ++i) {
        if (slotNo[i] == ~0u) continue;
        size_t at = IcaoSlot(slotIcao[i], airportBits_);
        while (airportSlots_[at].No != ~0u) at = (at + 1) & mask;
        airportSlots_[at] = {slotIcao[i], slotNo[i]};
    }
    fromStart_.assign(size_t(airports) + 1, uint32_t(pairs_.size()));
    for (size_t i = pairs_.size(); i-- > 0;) fromStart_[size_t(pairs_[i] >> (kAirportBits + kLegBits))] = uint32_t(i);
    for (size_t a = airports; a-- > 0;) fromStart_[a] = std::min(fromStart_[a], fromStart_[a + 1]);
    planStarts_.assign(size_t((legs + 63) / 64), 0);
    for (const Plan& plan : plans_) planStarts_[plan.FirstLeg / 64] |= uint64_t(1) << (plan.FirstLeg % 64);
    startsBefore_.resize(planStarts_.size());
    uint32_t starts = 0;
    for (size_t w = 0; w < planStarts_.size(); ++w) {
        startsBefore_[w] = starts;
        starts += uint32_t(std::popcount(planStarts_[w]));
    }
}

uint32_t TTrafficPlanIndex::PlanOfLeg(uint32_t leg) const
{
    // Plans are numbered in the order of their first legs: the marks up to this leg, less one.
    const uint64_t upTo = planStarts_[leg / 64] & (~uint64_t(0) >> (63 - leg % 64));
    return startsBefore_[leg / 64] + uint32_t(std::popcount(upTo)) - 1;
}

uint32_t TTrafficPlanIndex::AirportNo(uint32_t icao) const
{
    if (airportSlots_.empty()) return ~0u;
    const size_t mask = airportSlots_.size() - 1;
    for (size_t at = IcaoSlot(icao, airportBits_); airportSlots_[at].No != ~0u; at = (at + 1) & mask)
        if (airportSlots_[at].Icao == icao) return airportSlots_[at].No;
    return ~0u;
}

TrafficLeg TTrafficPlanIndex::LegAt(const Plan& plan, uint32_t n) const
{
    const uint8_t* raw = bytes_.data() + plan.Offset + TrafficPlanHeadSize + TrafficLegSize * (n - 1);
    TrafficLeg leg;
    leg.DepTime = Le16(raw);
    leg.ArrTime = Le16(raw + 2);
    std::memcpy(leg.LegIcao.data(), raw + 4, 4);
    leg.FlightWord = Le32(raw + 8);
    return leg;
}

TrafficLegInfo TTrafficPlanIndex::Search(int32_t flightNo, float refWeekHours, const std::string& fromIcao,
                                         const std::string& toIcao, uint8_t dayOfWeek) const
{
    if (!readable_) return TrafficLegInfo{};
    if (asRead_ || flightNo != 0) {
        TrafficFile file;
        file.OpenMemory(bytes_.data(), bytes_.size());
        return SearchTrafficPlans(file, flightNo, refWeekHours, fromIcao, toIcao, dayOfWeek);
    }
    uint32_t from = 0, to = 0;
    if (!TextKey(fromIcao, from) || !TextKey(toIcao, to)) return TrafficLegInfo{};
    const uint32_t fromNo = AirportNo(from), toNo = AirportNo(to);
    if (fromNo == ~0u || toNo == ~0u) return TrafficLegInfo{};
    const uint64_t airports = uint64_t(fromNo) << kAirportBits | toNo;
    // The pairs from this airport, then among them those to the other.
    const auto end = pairs_.begin() + fromStart_[fromNo + 1];
    auto it = std::lower_bound(pairs_.begin() + fromStart_[fromNo], end, airports << kLegBits);
    const uint64_t legMask = (uint64_t(1) << kLegBits) - 1;

    std::array<int, 8> refUnits;
    refUnits.fill(-1);
    uint32_t decidedPlan = ~0u;
    for (; it != end && (*it >> kLegBits) == airports; ++it) {
        // The candidates run plan by plan in the search's order, each plan's
        // in leg order: the first whose window holds the reference time
        // decides the plan.
        const auto g = uint32_t(*it & legMask);
        const uint32_t planNo = PlanOfLeg(g);
        if (planNo == decidedPlan) continue;
        const Plan& plan = plans_[planNo];
        int& t = refUnits[size_t(plan.Code)];
        if (t < 0) t = TrafficReferenceUnits(refWeekHours, PeriodHours[size_t(plan.Code)]);
        const uint32_t n = g - plan.FirstLeg + 1;
        auto before = [&plan](uint32_t k) { return k == 1 ? plan.Legs : k - 1; };
        const TrafficLeg prev = LegAt(plan, before(n)), cur = LegAt(plan, n);
        const int a = TimeWordUnits(prev.DepTime), b = TimeWordUnits(cur.DepTime);
        if (!InCyclicWindow(a, b, t)) continue;
        decidedPlan = planNo;
        if (!LegLeavesOnDay(cur, dayOfWeek)) continue;
        const uint32_t chosenNo = TakeLegBefore(prev, a, b, t) ? before(n) : n;
        return LegInfoOf(LegAt(plan, before(chosenNo)), LegAt(plan, chosenNo));
    }
    return TrafficLegInfo{};
}

size_t TTrafficPlanIndex::MemoryBytes() const
{
    return bytes_.capacity() + plans_.capacity() * sizeof(Plan) + planStarts_.capacity() * sizeof(uint64_t) +
           startsBefore_.capacity() * sizeof(uint32_t) + pairs_.capacity() * sizeof(uint64_t) +
           fromStart_.capacity() * sizeof(uint32_t) + airportSlots_.capacity() * sizeof(AirportSlot);
}

// ---------------------------------------------------------------------------
// Reading and the cache

bool ReadTrafficFileWhole(const std::string& path, TTrafficBytes& bytes, TTrafficFileId& id, uint64_t maxBytes)
{
    struct stat st {};
    const int fd = OpenRegularFile(path, st);
    if (fd < 0) return false;
    id = IdOf(st);
    if (id.Size > maxBytes || id.Size >= SIZE_MAX / 2) {
        ::close(fd);
        return false;
    }
    // One byte more than the file holds shows whether it grew since fstat.
    bytes.resize(size_t(id.Size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) break;  // grew past the bound: what is read shows it changed
            bytes.resize(
                size_t(std::min<uint64_t>(uint64_t(got) * 2, maxBytes == UINT64_MAX ? SIZE_MAX / 2 : maxBytes + 1)));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: the bytes end here
        got += size_t(n);
    }
    bytes.resize(got);
    ::close(fd);
    return true;
}

bool FileSystemKeepsChangeTime(uint64_t statfsType)
{
    switch (statfsType) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x794C7630:  // overlayfs (the change time of the layer's file)
        return true;
    default: return false;
    }
}

namespace {

bool PathKeepsChangeTime(const std::string& path)
{
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && FileSystemKeepsChangeTime(uint64_t(fs.f_type));
}

}  // namespace

TTrafficFileCache::TTrafficFileCache() : changeTimeCheck_(PathKeepsChangeTime) {}

TTrafficFileCache::~TTrafficFileCache()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

TTrafficFileCache& TTrafficFileCache::Shared()
{
    static TTrafficFileCache cache;
    return cache;
}

void TTrafficFileCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    held_ = 0;
}

void TTrafficFileCache::SetRecentMargin(int64_t ns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recentMarginNs_ = ns;
}

void TTrafficFileCache::SetCapacity(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = bytes;
}

uint64_t TTrafficFileCache::Capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

void TTrafficFileCache::SetChangeTimeCheck(std::function<bool(const std::string&)> check)
{
    std::lock_guard<std::mutex> lock(mutex_);
    changeTimeCheck_ = check ? std::move(check) : PathKeepsChangeTime;
}

uint64_t TTrafficFileCache::Reads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

size_t TTrafficFileCache::Files() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [key, e] : entries_) n += e.Index != nullptr;
    return n;
}

uint64_t TTrafficFileCache::MemoryBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::optional<TrafficLegInfo> TTrafficFileCache::Search(const std::string& path, int32_t flightNo, float refWeekHours,
                                                        const std::string& fromIcao, const std::string& toIcao,
                                                        uint8_t dayOfWeek)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const TTrafficFileId now = IdOf(st);
    std::shared_ptr<const TTrafficPlanIndex> plans;
    bool known = false;
    {
        const Key key{now.Device, now.Inode};
        std::unique_lock<std::mutex> lock(mutex_);
        // The decoding of a file of a usual size, begun already, is over sooner than its
        // searches as read would be.
        if (now.Size <= kWaitForDecodeBytes) done_.wait(lock, [&] { return current_ != key; });
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.Id == now && Trusted(it->second)) {
            it->second.LastUse = ++useTick_;
            plans = it->second.Index;
            known = true;
        }
    }
    if (plans) return plans->Search(flightNo, refWeekHours, fromIcao, toIcao, dayOfWeek);
    TrafficFile file;
    if (!file.Open(path)) return std::nullopt;
    if (!known) Queue(path, true);  // the next search of it may find it decoded
    return SearchTrafficPlans(file, flightNo, refWeekHours, fromIcao, toIcao, dayOfWeek);
}

std::shared_ptr<const TTrafficPlanIndex> TTrafficFileCache::Get(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const TTrafficFileId now = IdOf(st);
    uint64_t maxBytes = 0;
    std::function<bool(const std::string&)> keepsChangeTime;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find({now.Device, now.Inode});
        if (it != entries_.end() && it->second.Id == now && Trusted(it->second)) {
            it->second.LastUse = ++useTick_;
            return it->second.Index;
        }
        maxBytes = capacity_ / 2;  // as MaxFileBytes
        keepsChangeTime = changeTimeCheck_;
    }
    const int64_t readNs = NowNs();
    // Neither a file too large to keep nor one whose identity may not show a rewrite is
    // read whole.
    if (now.Size > maxBytes || (keepsChangeTime && !keepsChangeTime(path))) {
        std::lock_guard<std::mutex> lock(mutex_);
        return StoreLocked(now, readNs, nullptr);
    }
    TTrafficBytes bytes;
    TTrafficFileId id = now;
    std::shared_ptr<const TTrafficPlanIndex> index;
    try {
        if (!ReadTrafficFileWhole(path, bytes, id, maxBytes)) {
            if (id.Size <= maxBytes) return nullptr;  // gone since the stat
        } else {
            if (bytes.size() != id.Size) id.ChangedNs = readNs;  // changed while read: not to be trusted yet
            index = std::make_shared<const TTrafficPlanIndex>(std::move(bytes));
        }
    } catch (const std::exception&) {
        // Not decodable here (out of memory): searched as read while it stays the same.
        index = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (index) ++reads_;
    return StoreLocked(id, readNs, std::move(index));
}

void TTrafficFileCache::Put(const std::string& path, const TTrafficFileId& id, TTrafficBytes bytes)
{
    TTrafficFileId kept = id;
    const int64_t readNs = NowNs();
    if (bytes.size() != id.Size) kept.ChangedNs = readNs;
    std::function<bool(const std::string&)> keepsChangeTime;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keepsChangeTime = changeTimeCheck_;
    }
    std::shared_ptr<const TTrafficPlanIndex> index;
    try {
        if (!keepsChangeTime || keepsChangeTime(path))
            index = std::make_shared<const TTrafficPlanIndex>(std::move(bytes));
    } catch (const std::exception&) {
        index = nullptr;  // searched as read
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (index) ++reads_;
    StoreLocked(kept, readNs, std::move(index));
}

std::shared_ptr<const TTrafficPlanIndex> TTrafficFileCache::StoreLocked(const TTrafficFileId& id, int64_t readNs,
                                                                        std::shared_ptr<const TTrafficPlanIndex> index)
{
    const Key key{id.Device, id.Inode};
    auto old = entries_.find(key);
    if (old != entries_.end()) {
        if (old->second.Index) held_ -= old->second.Index->MemoryBytes();
        entries_.erase(old);
    }
    const uint64_t size = index ? index->MemoryBytes() : 0;
    if (!index || size > capacity_) {
        // Not kept, and nothing evicted for it: searched as read while it stays the same.
        entries_[key] = Entry{id, readNs, ++useTick_, nullptr};
        return index;
    }
    while (held_ + size > capacity_) {
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.Index && (victim == entries_.end() || it->second.LastUse < victim->second.LastUse))
                victim = it;
        if (victim == entries_.end()) break;
        held_ -= victim->second.Index->MemoryBytes();
        entries_.erase(victim);
    }
    entries_[key] = Entry{id, readNs, ++useTick_, index};
    held_ += size;
    return index;
}

// ---------------------------------------------------------------------------
// The worker

void TTrafficFileCache::DecodeInBackground(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) Queue(path, false);
}

void TTrafficFileCache::Queue(const std::string& path, bool first)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        auto it = std::find(queue_.begin(), queue_.end(), path);
        if (it != queue_.end()) {
            if (!first) return;
            queue_.erase(it);
        }
        if (first)
            queue_.push_front(path);
        else
            queue_.push_back(path);
        if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    }
    wake_.notify_one();
}

void TTrafficFileCache::WaitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void TTrafficFileCache::CancelQueued()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    idle_.notify_all();
}

void TTrafficFileCache::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        const std::string path = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        lock.lock();
        if (exists) current_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
        lock.unlock();
        try {
            Get(path);
        } catch (...) {
            // Nothing may end the thread: the file stays searched plan by plan.
        }
        lock.lock();
        current_ = {~0ull, ~0ull};
        done_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}
