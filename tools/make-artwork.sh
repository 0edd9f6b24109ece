#!/usr/bin/env bash
# Remakes every bitmap in resources/images/ with the artwork generator, then the pictures of the
# controls and the window in docs/images/. Commit the results: the build compiles the bitmaps in,
# and the snapshot tests compare the window with its pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}

bash "$root/tools/install-deps.sh" artwork
bash "$root/tools/configure-shared-build.sh" "$build"
cmake --build "$build" --target quoramel-artwork
"$build/tools/quoramel-artwork" "$root/resources/fonts/LeagueSpartan-Medium.otf" "$root/resources/images"

# The pictures of the controls and of the window are drawn by the real look and editor, so they
# follow the bitmaps just made. The window pictures are also the snapshot tests' references.
cmake --build "$build" --target quoramel-look-preview quoramel-window-preview
mkdir -p "$root/docs/images"
"$build/tools/quoramel-look-preview" "$root/docs/images/controls.png"
"$build/tools/quoramel-window-preview" "$root/docs/images"
# The open menu needs a display: a virtual one.
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tools/quoramel-window-preview" --with-menu "$root/docs/images/window-menu.png"
