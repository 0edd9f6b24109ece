#!/usr/bin/env bash
# Builds and runs the real-time-factor benchmark (rtf = seconds of audio per CPU second);
# with --window, the window's paint benchmark instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BENCH_BUILD:-$root/build-bench} # unchecked, as the plug-ins ship
bash "$root/tools/install-deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_BUILD_BENCH=ON -DQUORAMEL_BUILD_TESTS=OFF \
      -DQUORAMEL_CHECKED=OFF >/dev/null
if [ "${1:-}" = "--window" ]; then
    # The window: paints and the mouth display's tick, beside one second of audio.
    shift
    cmake --build "$build" --target quoramel_window_bench >/dev/null
    exec "$build/bench/quoramel_window_bench" "$@"
fi
cmake --build "$build" --target quoramel_bench >/dev/null
"$build/bench/quoramel_bench" --benchmark_counters_tabular=true "$@"
