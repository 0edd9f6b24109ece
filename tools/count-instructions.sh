#!/usr/bin/env bash
# Counts with callgrind the instructions processBlock executes per second of audio, and its worst
# block. Counts hold on a shared machine where times do not.
#
# usage: tools/count-instructions.sh            every case of the table (builds the baseline too)
#        tools/count-instructions.sh --no-baseline
#        tools/count-instructions.sh CASE-ARGS  one case, e.g. --mode MIDI --notes 10, or
#                                               --mode VOICE --silent all --warmup 3
#   CASE-ARGS are quoramel-profile's: [--mode VOICE|MIDI|SIDECHAIN] [--program TALK] [--rate 48000]
#   [--clarity 0] [--notes 1] [--seconds 1] [--warmup 0.5] [--silent S|all]
#
# Each case prints the mean in M instructions per second of audio and the dearest 512-sample
# block in k instructions, beside the mean block.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BENCH_BUILD:-$root/build-bench} # unchecked, as the plug-ins ship
baseline_build=${QUORAMEL_BASELINE_BUILD:-$root/build-baseline}

bash "$root/tools/install-deps.sh" bench
configure() { # DIR EXTRA-OPTIONS...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_BUILD_BENCH=ON -DQUORAMEL_BUILD_TESTS=OFF \
          -DQUORAMEL_CHECKED=OFF "$@" >/dev/null
    cmake --build "$dir" --target quoramel-profile >/dev/null
}
configure "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count PROFILE ARGS...: prints "MEAN_M_PER_S WORST_K MEAN_K WORST_BLOCK_INDEX"
count() {
    local profile=$1; shift
    local seconds=1 a
    local -a args=("$@")
    for ((a = 0; a < ${#args[@]}; ++a)); do [ "${args[a]}" = --seconds ] && seconds=${args[a + 1]}; done
    rm -f "$work"/cg.out*
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --dump-instr=no \
        --toggle-collect='quoramel::QuoramelProcessor::processBlock(*' \
        "$profile" "${args[@]}" --each-block >"$work/profile.log" 2>"$work/valgrind.log" \
        || { cat "$work/valgrind.log" >&2; exit 1; }
    local f
    for f in $(ls "$work"/cg.out.* | sort -t. -k3 -n); do
        grep -E '^summary:' "$f" | awk '{print $2}'
    done | awk -v s="$seconds" '
        { n++; total += $1; if ($1 > worst) { worst = $1; at = n } }
        END { printf "%.1f %.0f %.0f %d\n", total / s / 1e6, worst / 1e3, total / n / 1e3, at }'
}

show() { # LABEL RESULT
    read -r mean worst block at <<<"$2"
    printf "%-46s %7.1f M/s   worst block %6.0f k (mean %5.0f k, block %d)\n" "$1" "$mean" "$worst" "$block" "$at"
}

profile=$build/bench/quoramel-profile
if [ $# -gt 0 ] && [ "$1" != --no-baseline ]; then
    show "$*" "$(count "$profile" "$@")"
    exit 0
fi

echo "processBlock, TALK, 48 kHz, 512-sample blocks (callgrind; 1 s of audio after the warm-up)"
sidechain=$(count "$profile" --mode SIDECHAIN)
show "SIDECHAIN" "$sidechain"
show "VOICE" "$(count "$profile" --mode VOICE)"
show "MIDI, 10 notes" "$(count "$profile" --mode MIDI --notes 10)"
clarity=$(count "$profile" --mode SIDECHAIN --clarity 100)
show "SIDECHAIN, clarity 100" "$clarity"
awk -v a="${clarity%% *}" -v b="${sidechain%% *}" 'BEGIN { printf "%-46s %7.1f M/s\n", "clarity 100 adds", a - b }'
for mode in VOICE SIDECHAIN MIDI; do
    show "silence in, $mode (after 3 s of it)" "$(count "$profile" --mode $mode --silent all --warmup 3)"
done
for mode in VOICE SIDECHAIN MIDI; do
    show "sound after 3 s of silence, $mode" "$(count "$profile" --mode $mode --notes 10 --silent 3 --warmup 2.9)"
done
show "96 kHz SIDECHAIN" "$(count "$profile" --mode SIDECHAIN --rate 96000)"
if [ "${1:-}" != --no-baseline ]; then
    configure "$baseline_build" -DQUORAMEL_AVX2_KERNELS=OFF
    show "baseline x86-64 build, SIDECHAIN" "$(count "$baseline_build/bench/quoramel-profile" --mode SIDECHAIN)"
fi
