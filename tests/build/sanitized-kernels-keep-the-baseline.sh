#!/usr/bin/env bash
# A sanitizer asked for through compiler flags of one's own (not the project's option) must still
# leave the kernels without their AVX2 clones: the clones' ifunc resolvers would run, instrumented,
# before the sanitizer's runtime is up, and crash before main. Without a sanitizer they are there.
# usage: sanitized-kernels-keep-the-baseline.sh CXX ENGINE_DIR
set -euo pipefail
cxx=$1 engine=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
resolvers() { # extra compiler flags; the count over every kernel file
    local total=0 file n
    for file in "$engine"/kernels/*.cpp; do
        "$cxx" -std=c++17 -O1 -w "$@" -DQUORAMEL_SANITIZED=0 -DQUORAMEL_BASELINE_ONLY=0 -I"$engine" \
            -c "$file" -o "$work/kernel.o"
        n=$(nm "$work/kernel.o" | grep -c 'resolver' || true)
        total=$((total + n))
    done
    echo "$total"
}
status=0
plain=$(resolvers)
echo "no sanitizer: $plain resolvers"
[ "$plain" -gt 0 ] || { echo "FAILED: the plain build has no AVX2 clones to compare with"; status=1; }
for sanitizer in address thread; do
    n=$(resolvers "-fsanitize=$sanitizer")
    echo "-fsanitize=$sanitizer: $n resolvers"
    [ "$n" -eq 0 ] || { echo "FAILED: -fsanitize=$sanitizer keeps $n ifunc resolvers"; status=1; }
done
exit $status
