// Circle functions: positions on a period of 8192 units.

#include <gtest/gtest.h>

#include "simlink/TrafficFiles.h"
#include "tests/fixtures/TrafficFileWriter.h"

namespace {

// One row of the circle table: the window is (a, b] on the 8192-unit period, t is the position
// tested, and the two flags are what InCyclicWindow and NearerToStart must return.
struct CircleCase {
    const char* what;
    int a, b, t;
    bool inWindow;
    bool nearerToStart;
};

// The bounds: t equal to a is outside, and t equal to b is inside; a greater than b wraps through
// zero; a equal to b is the whole circle. A tie in distance, 1500 between 1000 and 2000, is not
// nearer to the start, while 1499 is.
const CircleCase kCircle[] = {
    {"t at the window's start is outside", 1000, 2000, 1000, false, false},
    {"t at the window's end is inside", 1000, 2000, 2000, true, false},
    {"t just after the start", 1000, 2000, 1001, true, true},
    {"equal distances are not nearer to the start", 1000, 2000, 1500, true, false},
    {"one unit nearer to the start", 1000, 2000, 1499, true, true},
    {"t beyond b", 1000, 2000, 3000, false, false},
    {"t before a wraps beyond b", 1000, 2000, 500, false, false},
    {"window across the end: t before the end", 8000, 100, 8100, true, true},
    {"window across the end: t after the end", 8000, 100, 50, true, false},
    {"window across the end: t far outside", 8000, 100, 4000, false, false},
    {"equal times: the whole circle, first half", 3000, 3000, 4000, true, true},
    {"equal times: the whole circle, second half", 3000, 3000, 10, true, false},
    {"equal times: t at the common time", 3000, 3000, 3000, true, false},
    {"last unit of the period", 8191, 0, 0, true, false},
    {"window from 0 to the last unit", 0, 8191, 8191, true, false},
};

TEST(TrafficCircle, WindowAndNearness)
{
    for (const auto& c : kCircle) {
        EXPECT_EQ(InCyclicWindow(c.a, c.b, c.t), c.inWindow) << c.what;
        EXPECT_EQ(NearerToStart(c.a, c.b, c.t), c.nearerToStart) << c.what;
    }
}

TEST(TrafficCircle, PeriodUnitsToHoursIsExactForEveryCodeAndUnit)
{
    for (int code = 0; code < 8; ++code) {
        for (int units = 0; units < 8192; ++units) {
            const float h = PeriodUnitsToHours(units, code);
            // Division by 8192, a power of two, adds no rounding of its own, so truncating h must
            // give the integer quotient.
            ASSERT_EQ(h, float(units * PeriodHours[size_t(code)]) / 8192.0f) << code << " " << units;
            ASSERT_EQ(int(h), units * PeriodHours[size_t(code)] / 8192) << code << " " << units;
        }
    }
    // 8191 × 168 / 8192 ≈ 167.98 hours, which truncate to 167.
    EXPECT_EQ(int(PeriodUnitsToHours(8191, PeriodCodeWeekly)), 167);
}

TEST(TrafficCircle, LegDepartureSeconds)
{
    // The rows fix each code's period: 4096 units are half of it, so code 7 spans 604800 s (302400
    // × 2) and code 0 spans 3600 s (1800 × 2); 8191 units of code 6 give 86389, just under a day.
    struct {
        int units, code;
        uint32_t seconds;
    } const cases[] = {
        {0, 7, 0},         {1, 7, 74},                  // 73.83 s rounds up
        {4096, 7, 302400},                              // half the week: day 3, the half second goes up
        {8191, 7, 604726},                              // beyond 2^32 before the division
        {8191, 6, 86389},  {4096, 0, 1800}, {1, 0, 0},  // 0.44 s
        {3, 0, 1},                                      // 1.32 s
    };
    for (const auto& c : cases) {
        TrafficLeg leg;
        leg.DepTime = TrafficTimeWord(c.units, c.code);
        leg.ArrTime = TrafficTimeWord(8191 - c.units, (c.code + 1) & 7);  // never read
        EXPECT_EQ(LegDepartureSeconds(leg), c.seconds) << c.units << "/" << c.code;
    }
    TrafficLeg last;
    last.DepTime = TrafficTimeWord(8191, 7);
    // The week's last unit, 604726 s, falls on day 6, the last day when counting from zero.
    EXPECT_EQ(LegDepartureSeconds(last) / 86400, 6u);
}

TEST(TrafficCircle, ReferencePosition)
{
    struct {
        float hours;
        int period;
        int units;
    } const cases[] = {
        {34.5f, 168, 1682}, {0.0f, 168, 0},    {168.0f, 168, 0},  // a whole week later is the start again
        {12.0f, 24, 4096},  {36.0f, 24, 4096},                    // the daily period repeats
        {-6.0f, 24, 6144},                                        // before the start wraps back
        {1.25f, 1, 2048},
    };
    // Hours become units by their share of the period, wrapping both ways. For example, 34.5 ×
    // 8192 / 168 ≈ 1682.3 gives 1682, and −6 h of a daily period is 18 h, or 6144.
    for (const auto& c : cases) EXPECT_EQ(TrafficReferenceUnits(c.hours, c.period), c.units) << c.hours;
    // Hours that are not a number, or infinite, give position 0.
    EXPECT_EQ(TrafficReferenceUnits(std::numeric_limits<float>::quiet_NaN(), 168), 0);
    EXPECT_EQ(TrafficReferenceUnits(std::numeric_limits<float>::infinity(), 24), 0);
}

TEST(TrafficCircle, LegFields)
{
    TrafficLeg leg;
    // The flight number is the 14-bit field at bits 10 to 23: built with every other bit set, it
    // still reads 0x3FFF.
    leg.FlightWord = TrafficFlightWord(0x3FFF, 0xFFFFFFFFu);
    EXPECT_EQ(leg.FlightNumber(), 0x3FFF);
    leg.FlightWord = 0xFF0003FFu;  // only bits outside 10-23
    EXPECT_EQ(leg.FlightNumber(), 0);
    // IcaoText stops at the first NUL, dropping the byte after it.
    leg.LegIcao = {'E', 'G', '\0', 'X'};
    EXPECT_EQ(leg.IcaoText(), "EG");
    leg.LegIcao = {'K', 'J', 'F', 'K'};
    EXPECT_EQ(leg.IcaoText(), "KJFK");
}

}  // namespace
