#!/usr/bin/env bash
# Counts with callgrind the instructions processBlock executes per second of audio.
# usage: tools/count-instructions.sh [--mode VOICE|MIDI|SIDECHAIN] [--program TALK] [--rate 48000]
#                                    [--clarity 0] [--notes 1] [--seconds 1]
# Counts hold on a shared machine where times do not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}

args=()
seconds=1
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; args+=("$1" "$2"); shift ;;
        *) args+=("$1") ;;
    esac
    shift
done

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORAMEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target quoramel-profile >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='quoramel::QuoramelProcessor::processBlock(*' \
    "$build/bench/quoramel-profile" ${args[@]+"${args[@]}"} 2>"$work/valgrind.log"

total=$(grep -E '^(summary|totals):' "$work/callgrind.out" | tail -n 1 | awk '{print $2}')
echo "processBlock: $total instructions in $seconds s of audio (${args[*]:-defaults})"
awk -v t="$total" -v s="$seconds" 'BEGIN { printf "= %.1f million instructions per second of audio\n", t / s / 1e6 }'
