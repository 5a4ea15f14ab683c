#pragma once
// Our own client library for the simulator: the eight calls the program uses, speaking
// the simulator's network protocol over TCP (endpoint from "SimConnect.cfg" beside the
// executable), or handing the same packets to an in-process peer in tests.
//
// The calls never wait for a reply: replies are queued as they arrive and
// SimConnect_GetNextDispatch hands out the oldest one (negative when none has arrived).
// A call on a handle with no open connection fails and takes no message. A peer that
// closes the connection or sends something that is not a message of the protocol ends
// the connection: every later call on that handle fails.

#include <cstdint>
#include <memory>
#include <string>

#include "simlink/SimTransport.h"
#include "core/AIAircraft.h"

// Result codes: 0 or more is success.
constexpr int32_t SC_S_OK = 0;
constexpr int32_t SC_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t SC_E_INVALIDARG = static_cast<int32_t>(0x80070057u);

constexpr uint32_t SC_UNUSED = 0xFFFFFFFFu;
constexpr uint32_t SC_OBJECT_ID_USER = 0;

// Reply kinds the program reads.
enum SCRecvKind : uint32_t {
    SC_RECV_NULL = 0,
    SC_RECV_EXCEPTION = 1,
    SC_RECV_OPEN = 2,
    SC_RECV_QUIT = 3,
    SC_RECV_SIMOBJECT_DATA = 8,
    SC_RECV_SIMOBJECT_DATA_BYTYPE = 9,
    SC_RECV_SYSTEM_STATE = 15,
};

// Reply layouts, byte for byte as they come from the simulator (little-endian, packed).
// Valid only after GetNextDispatch has checked the size of the message's kind; the
// codec's DecodeServerMessage is the bounds-checked way to read them.
#pragma pack(push, 1)
struct SCRecv {
    uint32_t size;
    uint32_t version;
    uint32_t kind;
};
struct SCRecvException {
    SCRecv header;
    uint32_t exception;
    uint32_t sendId;
    uint32_t index;
};
struct SCRecvOpen {
    SCRecv header;
    char applicationName[256];
    uint32_t applicationVersionMajor, applicationVersionMinor, applicationBuildMajor, applicationBuildMinor;
    uint32_t versionMajor, versionMinor, buildMajor, buildMinor;  // the library's
    uint32_t reserved1, reserved2;
};
struct SCRecvSimObjectData {
    SCRecv header;
    uint32_t requestId;
    uint32_t objectId;
    uint32_t defineId;
    uint32_t flags;
    uint32_t entryNumber;
    uint32_t outOf;  // total count
    uint32_t defineCount;
    // the data block follows, up to header.size
};
using SCRecvSimObjectDataByType = SCRecvSimObjectData;
struct SCRecvSystemState {
    SCRecv header;
    uint32_t requestId;
    int32_t integer;
    float floatValue;
    char text[260];
};
#pragma pack(pop)
static_assert(sizeof(SCRecvException) == 24 && sizeof(SCRecvOpen) == 308 && sizeof(SCRecvSimObjectData) == 40 &&
              sizeof(SCRecvSystemState) == 284);

// ---- the eight calls ------------------------------------------------------------------

// Opens a session as client name. The window, event and user-event arguments are
// accepted for the interface's sake; this library only polls. configIndex picks the
// section [SimConnect] (0) or [SimConnect.N] of the configuration file.
int32_t SimConnect_Open(HANDLE* phSimConnect, const char* name, void* hWnd, uint32_t userEventWin32,
                        HANDLE hEventHandle, uint32_t configIndex);
int32_t SimConnect_Close(HANDLE hSimConnect);
int32_t SimConnect_AddToDataDefinition(HANDLE hSimConnect, uint32_t defineId, const char* datumName,
                                       const char* unitsName, uint32_t datumType = 4, float epsilon = 0.0f,
                                       uint32_t datumId = SC_UNUSED);
int32_t SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, uint32_t requestId, uint32_t defineId, uint32_t objectId,
                                          uint32_t period, uint32_t flags = 0, uint32_t origin = 0,
                                          uint32_t interval = 0, uint32_t limit = 0);
int32_t SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, uint32_t requestId, uint32_t defineId,
                                              uint32_t radiusMeters, uint32_t objectType);
int32_t SimConnect_RequestSystemState(HANDLE hSimConnect, uint32_t requestId, const char* stateName);
// Measures a round trip to the simulator (a "Sim" system-state probe, answered and
// swallowed inside the library) and writes it in seconds to elapsedSeconds[0], the time
// the request took to send to [1]; later entries are left as they are. Waits at most the
// response-time limit; fails when no answer came by then.
int32_t SimConnect_RequestResponseTimes(HANDLE hSimConnect, uint32_t count, float* elapsedSeconds);
// The oldest message that has arrived, taken off the queue; it stays valid until the next
// GetNextDispatch or Close on this handle.
int32_t SimConnect_GetNextDispatch(HANDLE hSimConnect, SCRecv** ppData, uint32_t* pcbData);

// ---- set-up of this library (not part of the simulator's interface) -------------------

struct SimConnectTimeouts {
    int connectMs = 3000;        // TCP connect
    int openReplyMs = 5000;      // the simulator's answer to the open packet
    int sendMs = 2000;           // one packet into a full socket buffer
    int responseTimesMs = 2000;  // the round-trip probe
};
void SimConnectSetTimeouts(const SimConnectTimeouts& timeouts);
SimConnectTimeouts SimConnectGetTimeouts();

// Routes every later SimConnect_Open to this in-process peer; nullptr goes back to TCP.
void SimConnectSetInProcessPeer(std::shared_ptr<SimInProcessPeer> peer);

// The configuration file read by SimConnect_Open; empty (the default) means
// "SimConnect.cfg" beside the executable.
void SimConnectSetConfigPath(const std::string& path);
std::string SimConnectConfigPath();

// Reads the endpoint of a section from a configuration file: defaults when the file or
// the section is missing, false when a value is present but unusable (an unknown
// protocol, a bad port).
bool ReadSimConnectConfig(const std::string& path, uint32_t configIndex, SimEndpoint& out,
                          std::string* error = nullptr);
