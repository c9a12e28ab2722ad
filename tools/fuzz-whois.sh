#!/usr/bin/env bash
# Fuzzes every parser of outside text (registry and geolocation replies, the
# target field, the version file), the captured frames and the probe helper's
# channel with libFuzzer for a bounded time (default 60 s each):
# ./tools/fuzz-whois.sh [seconds]. Needs clang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DRUVANTA_SANITIZE=ON -DRUVANTA_FUZZ=ON -DRUVANTA_FUZZ_SECONDS="$seconds"
targets=$(cd build-fuzz && ctest -N -L fuzz | sed -n 's/.*Test *#[0-9]*: //p')
cmake --build build-fuzz -j 3 --target $targets
cd build-fuzz
ctest --output-on-failure -L fuzz -j 3
