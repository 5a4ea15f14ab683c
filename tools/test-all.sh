#!/bin/bash
# Builds everything and runs the whole test suite, then the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/check-layers.sh
bash tools/check-format.sh
JOBS=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
QT_QPA_PLATFORM=offscreen ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 600
if [ -f tests/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTARV2_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j "$JOBS"
  bash tests/fuzz/run.sh build-fuzz "${FUZZ_SECONDS:-30}"
fi
