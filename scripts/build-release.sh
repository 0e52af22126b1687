#!/usr/bin/env bash
# Builds the release program BUILD_DIR/qel (default build/) with
# profile-guided optimisation where the compiler is GCC: a first build
# counts its branches and calls while it packs, tests and extracts sample
# data with every method, and the second build lays out and inlines the
# code by those counts. The archives are the same bytes either way; only
# the speed differs. With another compiler it is a plain Release build.
# The sample is this project's own sources, so nothing else is needed.
# JOBS sets the parallelism (default: the number of cores).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build" && build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}

configure() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}
compile() {
    cmake --build "$build" -j"$jobs" --target qel
}

if ! "${CXX:-c++}" --version 2>/dev/null | grep -q 'Free Software Foundation'; then
    configure -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS=
    compile
    exit 0
fi

# The counting build. Its counters are updated atomically: the default
# thread count runs items on several threads.
configure -DCMAKE_CXX_FLAGS="-fprofile-generate -fprofile-update=atomic" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-generate"
find "$build" -name '*.gcda' -delete
compile

sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir "$sample/src" "$sample/out"
(cd "$root" && cp -r core cli archive coder lz methods platform "$sample/src/")
find "$sample/src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | xargs -0 cat > "$sample/text"
# Archives store the files' times: fixed ones, read once before packing,
# let both builds' archives of the text be compared byte for byte.
touch -d '2026-01-01 00:00' "$sample/text"
cat "$sample/text" >/dev/null
methods="1 2 3 4 5 6 9"
(
    cd "$sample"
    q="$build/qel"
    for m in $methods; do
        "$q" a -m$m -mt1 "one$m" text >/dev/null
        "$q" t -mt1 "one$m" >/dev/null
    done
    for m in 2 5; do
        "$q" a -r -m$m "tree$m" src >/dev/null
        "$q" t "tree$m" >/dev/null
        "$q" a -r -s -m$m "solid$m" src >/dev/null
        "$q" t "solid$m" >/dev/null
    done
    cd out && "$q" x -y ../tree2 >/dev/null && "$q" e -y ../one5 >/dev/null
)

# The build that uses the counts. A source edited later than the counts
# were taken only loses their help (a warning, not an error).
configure -DCMAKE_CXX_FLAGS="-fprofile-use -fprofile-partial-training -Wno-missing-profile -Wno-error=coverage-mismatch" \
    -DCMAKE_EXE_LINKER_FLAGS=
compile

# The optimised program must pack the text into the same bytes as the
# counting one, and read them back.
(
    cd "$sample"
    for m in $methods; do
        "$build/qel" a -m$m -mt1 "check$m" text >/dev/null
        cmp -s "one$m.qel" "check$m.qel" || {
            echo "build-release.sh: the optimised qel packs -m$m into other bytes than the counting build" >&2
            exit 1
        }
        "$build/qel" t "check$m" >/dev/null
    done
)
echo "built $build/qel"
