#pragma once
// A made-up flight number for a parked departure whose schedule was not found.

#include <cstdint>
#include <functional>

#include "core/AIAircraft.h"

// Calendar time in whole seconds since 1 January 1970.
using SecondsClock = std::function<int64_t()>;
int64_t SystemSeconds();

// The guess's pseudo-random generator (32-bit linear congruential).
class FlightNumberRandom {
public:
    void Seed(uint32_t seed) { state_ = seed; }
    // A whole number x with low <= x < high; low itself when high is not above low.
    int32_t Draw(int32_t low, int32_t high);

private:
    uint32_t state_ = 0;
};

// Three digits (four for a national flight), moved into the hundred of the flight number
// of a flight of the same airline on a similar route in list when there is one. The
// generator is seeded from clock before each guess: equal inputs within one second
// give equal numbers.
int32_t GuessFlightNumber(const TAIAircraft* rec, const TAIAircraftList& list,
                          const SecondsClock& clock = SystemSeconds);
