#!/usr/bin/env bash
# Installs, with apt, whatever this machine lacks to build, test, demo and benchmark Quoramel.
# Does nothing when everything is there. Needs root (or sudo) only when something is missing.
#   --ports   also what the other builds need: clang 16, and for arm64 the cross compiler, the arm64
#             libraries and qemu (tools/run-tests.sh --all)
set -euo pipefail
ports=0
[ "${1:-}" = --ports ] && ports=1

packages=(
    g++ cmake ninja-build pkg-config ccache
    dpkg-dev file              # the Debian package: cpack's library scan
    juce-modules-source        # JUCE 7 with its CMake package, and the libraries it builds against
    libjack-jackd2-dev         # JACK's headers: the Standalone loads libjack when it runs, if installed
    jackd2                     # a JACK server with a dummy back end: the live test needs no sound card
    libgtest-dev libbenchmark-dev valgrind
    lilv-utils liblilv-dev     # lv2info, and lilv for the tests' own LV2 host
    espeak-ng sox              # the demo voice and its sidechain
    pocketsphinx pocketsphinx-en-us             # the intelligibility measure: its recogniser,
    flite festival festvox-us-slt-hts festvox-kallpc16k alsa-utils  # its speakers, and a recorded man:
    ktuberling-data            # the English words of KDE's stamp toy
    mda-lv2                    # and its yardstick, the classic open talk box (run by lilv-utils' lv2apply)
    locales                    # a decimal-comma locale for the saved-state test
    xvfb xauth                 # a virtual display for the tests that open real windows
    x11-apps imagemagick       # screenshots of those windows (xwd, import)
)

# Ardour's headless tools for the end-to-end test; its recommends would pull in a desktop.
lean=(ardour)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Installs those of the packages after "--" that are missing, with the apt-get options before it.
updated=""
install_missing() {
    local options=() missing=() p
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }
    $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}
install_missing -- "${packages[@]}"
install_missing --no-install-recommends -- "${lean[@]}"

# The whole project is also built and tested with clang.
[ $ports -eq 0 ] || install_missing -- clang-16

# The plug-in and its tests on 64-bit Arm: Debian's cross compiler, GoogleTest and the libraries
# the plug-in links for arm64 (multiarch), and qemu's user-mode emulation to run the tests.
if [ $ports -eq 1 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        echo "adding the arm64 architecture for the cross build"
        $sudo dpkg --add-architecture arm64
        updated=""
    fi
    install_missing -- g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 \
        libfreetype-dev:arm64 libasound2-dev:arm64 libjpeg-dev:arm64 # what the plug-in links
fi

# German writes 2,5 where the saved state writes 2.5: the state test reads a project under it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "generating the de_DE.UTF-8 locale"
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
