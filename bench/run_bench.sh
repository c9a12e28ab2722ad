#!/usr/bin/env bash
# Builds and runs the trace benchmark: this engine against Debian's
# traceroute and mtr over a namespace path of five routers. Needs root.
# With --schedule [--runs N] [--loss-runs N] [--timeline] it runs the
# schedule benchmark instead: the engine's wall time against the probe
# schedule's own lower bound, and traces over lossy links. With --helper
# [--runs N] it times traces through the probe helper against the engine
# called in-process. With --startup [--runs N] [--peer BUILD_FOLDER] it
# times the installed program's start until its first window is shown,
# against the program of another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--helper" ]; then
    shift
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build build-bench -j 3 --target bench_probehelper
    exec build-bench/bench/bench_probehelper "$@"
fi

if [ "${1:-}" = "--startup" ]; then
    shift
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build build-bench -j 3 --target bench_startup
    exec build-bench/bench/bench_startup "$@"
fi

if [ "${1:-}" = "--schedule" ]; then
    shift
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build build-bench -j 3 --target bench_schedule nfqdelay
    exec build-bench/bench/bench_schedule "$@"
fi

peers=(traceroute mtr-tiny)
missing=()
for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build-bench -j 3 --target bench_trace nfqdelay
exec build-bench/bench/bench_trace "$@"
