#pragma once
// Board remarks and clock texts ("hh:mm", UTC times of day) shared by the scan, the
// user flight, the clock and the board window.

#include <cstdint>
#include <string>

#include "platform/IniFile.h"  // EConvertError
#include "core/AIAircraft.h"

// The three thresholds, in minutes, as the user typed them; BoardRemark reads them at every call.
class IBoardThresholds {
public:
    virtual ~IBoardThresholds() = default;
    virtual std::string LandToleranceText() const = 0;  // landing tolerance
    virtual std::string BoardNationalText() const = 0;  // boarding time, national
    virtual std::string BoardInterText() const = 0;     // boarding time, international
};

// What an edit that holds no whole number (the user emptied it) counts as: the value the
// settings file gives for it at the next start, so the board means the same after one.
constexpr int32_t kDefaultLandTolerance = 2;
constexpr int32_t kDefaultBoardNational = 25;
constexpr int32_t kDefaultBoardInter = 45;

// Minutes of one threshold edit; fallback when its text is not a whole number.
int32_t ThresholdMinutes(const std::string& text, int32_t fallback);

// Remark of a board row; now and sched are seconds of the day (sched may run past it).
std::string BoardRemark(const TAIAircraft* rec, int32_t now, int32_t sched, bool departure,
                        const IBoardThresholds& thresholds);

bool IsNationalFlight(const std::string& from, const std::string& to);

// Writes "hh:mm" and tells whether secs is a board time (0 to 24:59:59). A negative count
// is written as the time of day it falls on the day before.
bool FormatClockSecs(int32_t secs, std::string& text);

// "h:mm[:ss]" or "hh:mm[:ss]"; secs is written in every case.
bool ParseClockText(const char* text, int32_t& secs);

// Both throw EConvertError "'<text>' is not a valid time". Hour 24 is read as hour 0 by
// RoundClockTo5Min and refused by ShiftClockText.
std::string RoundClockTo5Min(const std::string& text);
std::string ShiftClockText(const std::string& text, int32_t hours);
