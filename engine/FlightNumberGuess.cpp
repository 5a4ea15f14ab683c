/*
 * Guesses a flight number: a clock-seeded linear congruential generator draws three digits, or
 * four for a national flight, then the list is searched for a flight of the same airline on a
 * similar route, judged by the first two letters of each airport (three when national). When one
 * is found, the guess is redrawn inside that flight number's hundred.
 */
#include "engine/FlightNumberGuess.h"

#include <cmath>
#include <ctime>
#include <string>

#include "engine/BoardRemarks.h"

namespace {

// An empty part occurs nowhere.
bool Occurs(const std::string& part, const std::string& text)
{
    return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int32_t FlightNumberRandom::Draw(int32_t low, int32_t high)
{
    state_ = state_ * 134775813u + 1u;
    const int64_t range = int64_t{high} - low;
    if (range <= 0) return low;
    // The top 32 bits of state times range land in [0, range); state 2^31 with range 899 gives low
    // plus 449.
    return static_cast<int32_t>(low + static_cast<int64_t>((uint64_t{state_} * static_cast<uint64_t>(range)) >> 32));
}

int32_t GuessFlightNumber(const TAIAircraft* rec, const TAIAircraftList& list, const SecondsClock& clock)
{
    FlightNumberRandom random;
    random.Seed(static_cast<uint32_t>(clock()));
    int32_t guess = random.Draw(100, 999);
    if (!rec) return guess;
    const bool national = IsNationalFlight(rec->DepAirport, rec->ArrAirport);
    if (national) guess = random.Draw(1000, 9999);

    const std::string& airline = rec->AtcAirline;
    const size_t prefixLen = national ? 3 : 2;
    const std::string depPrefix = rec->DepAirport.substr(0, prefixLen);
    const std::string arrPrefix = rec->ArrAirport.substr(0, prefixLen);

    float reference = 0.0f;
    for (const auto& r : list) {
        if (!r || r->AtcAirline != airline) continue;
        const float ref = static_cast<float>(r->FlightNo * 0.01);
        const bool arrOccurs = Occurs(arrPrefix, r->ArrAirport);
        // Later checks overwrite reference, so an arrival match outranks a mere national match.
        if (IsNationalFlight(r->DepAirport, r->ArrAirport) == national && !arrOccurs) reference = ref;
        if (arrOccurs) reference = ref;
        if (Occurs(depPrefix, r->DepAirport) && arrOccurs) {
            reference = ref;
            break;
        }
    }
    if (reference > 0.0f) {
        // The float of a flight number near the 32-bit limit may round beyond it.
        auto bound = [](double v) { return static_cast<int32_t>(std::fmin(v, 2147483647.0)); };
        // Flight 1234 gives reference 12.34, bounds 1200 and 1300, a guess from 1200 to 1299.
        guess = random.Draw(bound(std::floor(reference) * 100.0), bound(std::ceil(reference) * 100.0));
    }
    return guess;
}
