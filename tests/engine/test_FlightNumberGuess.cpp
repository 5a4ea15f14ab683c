#include "engine/FlightNumberGuess.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Flight {
    const char* airline;
    const char* dep;
    const char* arr;
    int32_t flightNo;
    bool isRecord = false;  // the record being guessed, at this place of the list
};

std::unique_ptr<TAIAircraft> MakeRecord(const Flight& f)
{
    auto r = std::make_unique<TAIAircraft>();
    r->AtcAirline = f.airline;
    r->DepAirport = f.dep;
    r->ArrAirport = f.arr;
    r->FlightNo = f.flightNo;
    return r;
}

struct GuessCase {
    const char* name;
    Flight record;
    std::vector<Flight> others;  // the list; the record stands where isRecord is set, or not at all
    int32_t low;                 // every guess lies in [low, high]
    int32_t high;
};

class GuessBounds : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessBounds, EveryGuessWithinTheReferenceHundred)
{
    const GuessCase& c = GetParam();
    TAIAircraftList list;
    const TAIAircraft* rec = nullptr;
    std::unique_ptr<TAIAircraft> outside;
    for (const Flight& f : c.others) {
        list.push_back(MakeRecord(f.isRecord ? c.record : f));
        if (f.isRecord) rec = list.back().get();
    }
    if (!rec) {
        outside = MakeRecord(c.record);
        rec = outside.get();
    }
    std::set<int32_t> seen;
    for (int64_t t = 1700000000; t < 1700000000 + 400; ++t) {
        const int32_t g = GuessFlightNumber(rec, list, [t] { return t; });
        EXPECT_GE(g, c.low) << "at " << t;
        EXPECT_LE(g, c.high) << "at " << t;
        seen.insert(g);
    }
    // A range wider than one number is really drawn from, not pinned to one value.
    EXPECT_EQ(seen.size() > 1, c.high > c.low);
}

const Flight kSelf{"", "", "", 0, true};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, GuessBounds, ::testing::Values(
    GuessCase{"Reference1234", {"DLH", "EDDF", "LFPG", 0},
              {{"BAW", "EDDF", "LFPG", 777}, {"DLH", "EDDF", "LFPG", 1234}, kSelf, {"DLH", "EDDF", "LFPG", 4567}},
              1200, 1299},
    GuessCase{"Reference700", {"DLH", "EDDF", "LFPG", 0}, {{"DLH", "EDDF", "LFPG", 700}, kSelf}, 700, 700},
    GuessCase{"Reference5", {"DLH", "EDDF", "LFPG", 0}, {{"DLH", "EDDF", "LFPG", 5}, kSelf}, 0, 99},
    GuessCase{"NoReferenceThreeDigits", {"DLH", "EDDF", "LFPG", 0}, {{"BAW", "EDDF", "LFPG", 1234}, kSelf}, 100, 998},
    GuessCase{"NoReferenceNationalFourDigits", {"DLH", "EDDF", "EDDM", 0}, {kSelf}, 1000, 9998},
    GuessCase{"NegativeReferenceIgnored", {"DLH", "EDDF", "LFPG", 0}, {{"DLH", "EDDF", "LFPG", -500}, kSelf}, 100, 998},
    GuessCase{"AirlineComparedWithCase", {"DLH", "EDDF", "LFPG", 0}, {{"dlh", "EDDF", "LFPG", 1234}, kSelf}, 100, 998},
    GuessCase{"OwnSimulatorNumberWhenFirstMatch", {"DLH", "EDDF", "LFPG", 3456},
              {kSelf, {"DLH", "EDDF", "LFPG", 1234}}, 3400, 3499},
    // Empty arrival: only the class test can pass; the last such record of the airline wins.
    GuessCase{"EmptyArrivalLastSameClassWins", {"DLH", "EDDF", "", 0},
              {kSelf, {"DLH", "EGLL", "LIRF", 250}, {"DLH", "EDDF", "EDDM", 880}, {"DLH", "LFPG", "EGLL", 430},
               {"BAW", "LFPG", "EGLL", 990}},
              400, 499},
    // The arrival prefix may stand anywhere in the other arrival; no full match: searched to the end.
    GuessCase{"ArrivalPrefixAnywhere", {"DLH", "EDDF", "LFPG", 0},
              {{"DLH", "EGLL", "LIRF", 250}, {"DLH", "EGLL", "XLFX", 640}}, 600, 699},
    // National flights compare three characters: KLGA is not similar to KLAX.
    GuessCase{"NationalPrefixesOfThree", {"DLH", "KJFK", "KLAX", 0},
              {{"DLH", "KJFK", "KLGA", 1510}, {"DLH", "KJFK", "KLAX", 2634}, kSelf}, 2600, 2699}),
    [](const ::testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(GuessFlightNumber, SeededFromTheClockBeforeEachGuess)
{
    TAIAircraftList list;
    list.push_back(MakeRecord({"DLH", "EDDF", "EDDM", 0}));
    const TAIAircraft* rec = list.front().get();
    int64_t now = 1700000123;
    const SecondsClock clock = [&now] { return now; };
    const int32_t first = GuessFlightNumber(rec, list, clock);
    EXPECT_EQ(GuessFlightNumber(rec, list, clock), first);  // same second: same number

    // A national guess drops the first draw and keeps the second.
    FlightNumberRandom random;
    random.Seed(static_cast<uint32_t>(now));
    random.Draw(100, 999);
    EXPECT_EQ(first, random.Draw(1000, 9999));

    std::set<int32_t> values;
    for (int i = 0; i < 20; ++i, ++now) values.insert(GuessFlightNumber(rec, list, clock));
    EXPECT_GT(values.size(), 10u);
}

TEST(FlightNumberRandom, DrawStaysWithinItsBoundsAndReachesBothEnds)
{
    struct Case {
        int32_t low, high;
    };
    for (const Case c : {Case{100, 999}, Case{1000, 9999}, Case{0, 100}, Case{1200, 1300}, Case{0, 1}}) {
        FlightNumberRandom random;
        random.Seed(42);
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int i = 0; i < 200000; ++i) {
            const int32_t x = random.Draw(c.low, c.high);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        EXPECT_EQ(lo, c.low);
        EXPECT_EQ(hi, c.high - 1);  // high itself is never drawn
    }
    FlightNumberRandom random;
    EXPECT_EQ(random.Draw(700, 700), 700);
}

}  // namespace
