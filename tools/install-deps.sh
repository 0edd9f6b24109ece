#!/usr/bin/env bash
# Installs, with apt, whatever this machine lacks to build, test, demo and benchmark Quoramel.
# Does nothing when everything is there. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache
    juce-modules-source        # JUCE 7 with its CMake package, and the libraries it builds against
    libgtest-dev libbenchmark-dev valgrind
    lilv-utils                 # lv2info, to see the LV2 bundle as hosts do
    espeak-ng sox              # the demo voice and its sidechain
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
