#!/usr/bin/env bash
# Builds the Windows program build-windows/qel.exe with mingw-w64, installing
# the cross compiler and Wine (to run it) with apt-get when they are missing.
# Extra arguments go to the CMake configure step (e.g. -DQEL_TESTS=ON).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || missing+=(wine)
command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "installing: ${missing[*]}"
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs="${QEL_JOBS:-6}"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF -DQEL_BENCH=OFF "$@"
cmake --build build-windows -j"$jobs"
echo "built build-windows/qel.exe"
