#!/bin/bash
# Sets up a fresh Debian machine, builds, writes the demo world, starts the simulator
# stand-in on it and then the program. Without a display it runs both under Xvfb, presses
# "Monitor live", waits for the first scan and saves a screenshot of the board window.
#   bash tools/run-demo.sh            (DEMO_SHOT=path.png to choose the screenshot file)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash tools/deps.sh
JOBS=$(nproc); ((JOBS > 4)) && JOBS=4
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS" --target Tarv2fsx tarv2-standin tarv2-demo-world tarv2-remote

BIN="$ROOT/build/demo"            # the program runs from here, with its tables and settings
WORLD="$ROOT/build/demo/world"    # the simulator folder the settings point at
rm -rf "$BIN"
mkdir -p "$BIN"
cp build/app/Tarv2fsx "$BIN/Tarv2fsx"
# ExtraDelay: what "Check response time" shows on this machine is far below it.
build/tools/demo/tarv2-demo-world --world "$WORLD" --exe-dir "$BIN" --extra-delay 40

PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The stand-in on a free port; its first line says which.
FIFO=$(mktemp -u); mkfifo "$FIFO"
exec 7<>"$FIFO"; rm -f "$FIFO"           # its standard input: pause/resume/quit
build/standin/tarv2-standin --world "$WORLD" --port 0 <&7 >"$BIN/standin.out" 2>"$BIN/standin.err" &
PIDS+=($!)
for _ in $(seq 100); do grep -q listening "$BIN/standin.out" 2>/dev/null && break; sleep 0.1; done
PORT=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$BIN/standin.out" | head -1)
[ -n "$PORT" ] || { echo "the stand-in did not start:"; cat "$BIN/standin.err"; exit 1; }
printf '[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%s\n' "$PORT" >"$BIN/SimConnect.cfg"
echo "stand-in: 127.0.0.1:$PORT, world $WORLD"

if [ -n "${DISPLAY:-}" ]; then
  # A desktop: the program is yours to use; closing it ends the demo.
  (cd "$BIN" && ./Tarv2fsx)
  exit 0
fi

# No display: a virtual one, and the program driven through its remote control.
for n in $(seq 90 120); do [ -e /tmp/.X11-unix/X$n ] || break; done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
SOCK="$BIN/remote.sock"
REMOTE="build/tools/demo/tarv2-remote"
(cd "$BIN" && TARV2FSX_REMOTE="$SOCK" exec ./Tarv2fsx >"$BIN/program.out" 2>&1) &
PIDS+=($!)
state() { "$REMOTE" "$SOCK" state 2>/dev/null || true; }
value() { sed -n "s/^$1=//p" <<<"$2"; }
wait_for() {  # wait_for KEY VALUE SECONDS
  local s
  for _ in $(seq $(($3 * 5))); do
    s=$(state); [ "$(value "$1" "$s")" = "$2" ] && return 0; sleep 0.2
  done
  echo "timed out waiting for $1=$2"; state; cat "$BIN/program.out"; exit 1
}
wait_for ready 1 30
S=$(state); echo "main window: $(value panel0 "$S"), $(value airports "$S") live airports, first: $(value airport "$S")"
# "Check response time": the simulator's round trip, against the ExtraDelay the settings give.
"$REMOTE" "$SOCK" click btnCheckResponse >/dev/null
sleep 1
echo "response time: $(value checkRT "$(state)") s (ExtraDelay $(sed -n 's/^ExtraDelay=//p' "$BIN/Tarv2fsx.ini") ms)"
# The user's own flight (flight plan EDDF-LIRF, gate from the plan), leaving 09:35 local.
"$REMOTE" "$SOCK" set teUserETD 09:35 >/dev/null
"$REMOTE" "$SOCK" click gbUserFlight >/dev/null
"$REMOTE" "$SOCK" click btnMonitorLive >/dev/null
wait_for scans 1 60
sleep 1   # let the board window paint
SHOT="${DEMO_SHOT:-$BIN/board.png}"
"$REMOTE" "$SOCK" grab-board "$SHOT" | grep -q ok=1 || { echo "no screenshot"; exit 1; }
command -v import >/dev/null && import -display "$DISPLAY" -window root "$BIN/screen.png" 2>/dev/null || true
S=$(state)
echo "board: $(value boardAirport "$S"), $(value dep "$S") departures, $(value arr "$S") arrivals, clock $(value boardClock "$S")"
echo "screenshot of the board window: $SHOT"
[ -f "$BIN/screen.png" ] && echo "whole virtual screen: $BIN/screen.png"
"$REMOTE" "$SOCK" close >/dev/null || true
sleep 1
