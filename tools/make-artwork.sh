#!/usr/bin/env bash
# Remakes every bitmap in resources/images/ with the artwork generator, then the pictures of the
# controls in docs/images/. Commit the results: the build compiles them in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quoramel-artwork
"$build/tools/quoramel-artwork" "$root/resources/fonts/LeagueSpartan-Medium.otf" "$root/resources/images"

# The pictures of the controls are drawn by the real look, so they follow the bitmaps just made.
cmake --build "$build" --target quoramel-look-preview
mkdir -p "$root/docs/images"
"$build/tools/quoramel-look-preview" "$root/docs/images/controls.png"
