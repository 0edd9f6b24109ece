#!/usr/bin/env bash
# Installs, with apt, what this machine lacks for what is asked of it, and nothing else. Does
# nothing when everything is there. Needs root (or sudo) only when something is missing.
# usage: tools/install-deps.sh PURPOSE...
#   build     what builds the plug-ins: the compiler, CMake and JUCE (tools/install-plugins.sh)
#   demo      the build's, and the demo voice's speech and sounds (tools/run-demo.sh)
#   tests     the demo's, and what the tests run and host the plug-ins with (tools/run-tests.sh)
#   bench     the build's, and the benchmark library and callgrind (tools/run-bench.sh,
#             tools/count-instructions.sh)
#   measure   the build's, and the intelligibility measure's recogniser, speakers and yardstick
#             (tools/measure/intelligibility.sh)
#   artwork   the build's, and a virtual display for the window's pictures (tools/make-artwork.sh)
#   ports     the other builds: clang 16, and for arm64 the cross compiler, the arm64 libraries
#             and qemu (tools/run-tests.sh --all)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 build|demo|tests|bench|measure|artwork|ports ..." >&2; exit 2; }

build=(
    g++ cmake ninja-build pkg-config ccache
    dpkg-dev file              # the Debian package: cpack's library scan
    juce-modules-source        # JUCE 7 with its CMake package, and the libraries it builds against
    libjack-jackd2-dev         # JACK's headers: the Standalone loads libjack when it runs, if installed
)
demo=(espeak-ng sox)           # the demo voice and its sidechain
recogniser=(pocketsphinx pocketsphinx-en-us flite) # the measure's ears and its first speaker
tests=(
    jackd2                     # a JACK server with a dummy back end: the live test needs no sound card
    libgtest-dev
    lilv-utils liblilv-dev     # lv2info, and lilv for the tests' own LV2 host
    locales                    # a decimal-comma locale for the saved-state test
    xvfb xauth                 # a virtual display for the tests that open real windows
    x11-apps imagemagick       # screenshots of those windows (xwd, import)
)
bench=(libbenchmark-dev valgrind)
measure=(
    sox
    festival festvox-us-slt-hts festvox-kallpc16k alsa-utils  # its other speakers, and a recorded man:
    ktuberling-data            # the English words of KDE's stamp toy
    mda-lv2 lilv-utils         # and its yardstick, the classic open talk box (run by lv2apply)
)
artwork=(xvfb xauth)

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
wanted=() lean=() ports=0 locale=0
for purpose in "$@"; do
    case $purpose in
        build) wanted+=("${build[@]}") ;;
        demo) wanted+=("${build[@]}" "${demo[@]}") ;;
        # The tests run the measure's quick check, and Ardour's headless tools for the end-to-end
        # test (its recommends would pull in a desktop).
        tests) wanted+=("${build[@]}" "${demo[@]}" "${tests[@]}" "${recogniser[@]}"); lean+=(ardour); locale=1 ;;
        bench) wanted+=("${build[@]}" "${bench[@]}") ;;
        measure) wanted+=("${build[@]}" "${recogniser[@]}" "${measure[@]}") ;;
        artwork) wanted+=("${build[@]}" "${artwork[@]}") ;;
        ports) ports=1 ;;
        *) echo "install-deps.sh: unknown purpose '$purpose' (see the usage at the top of $0)" >&2; exit 2 ;;
    esac
done
[ ${#wanted[@]} -eq 0 ] || install_missing -- "${wanted[@]}"
[ ${#lean[@]} -eq 0 ] || install_missing --no-install-recommends -- "${lean[@]}"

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
if [ $locale -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "generating the de_DE.UTF-8 locale"
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
