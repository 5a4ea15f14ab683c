#pragma once
// Object names the remote control finds the main window's widgets by.
// Kept as they are: the end-to-end tests and the demo script send these names.

namespace RemoteName {
inline constexpr char kMonitorLive[] = "btnMonitorLive";
inline constexpr char kConnect[] = "btnConnect";
inline constexpr char kCheckResponse[] = "btnCheckResponse";
inline constexpr char kAirlineManager[] = "btnAirlineManager";
inline constexpr char kAirportManager[] = "btnAirportManager";
inline constexpr char kRefreshLiveAirports[] = "btnRefreshLiveAirports";
inline constexpr char kUserFlight[] = "gbUserFlight";
inline constexpr char kUserDepartureTime[] = "teUserETD";
inline constexpr char kScanInterval[] = "meScanInterval";
inline constexpr char kAlwaysOnTop[] = "cbAlwaysOnTop";
inline constexpr char kConsole[] = "actConsole";
inline constexpr char kExit[] = "actExit";
inline constexpr char kAbout[] = "actAbout";
}  // namespace RemoteName
