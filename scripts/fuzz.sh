#!/usr/bin/env bash
# Builds every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for SECONDS
# seconds, as many at once as the machine has cores (JOBS overrides; the
# build uses BUILD_JOBS, default 6), each
# starting from its seeds in tests/fuzz/corpus/. Inputs that crash, leak,
# hang or run out of memory are kept under build-fuzz/findings/<target>/
# (or $FUZZ_OUT/<target>/); a target that stops at a finding is started
# again for the rest of its time. Logs go to build-fuzz/logs/. The last line
# is "fuzz: N targets, M executions, K findings"; the exit status is non-zero
# when K > 0 or the build fails.
#
# A finding is fixed in the code, and its input is then copied to
# tests/fuzz/findings/<target>/, which the test suite replays.
set -euo pipefail

seconds=${1:?usage: scripts/fuzz.sh SECONDS}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
out=${FUZZ_OUT:-$build/findings}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
build_jobs=${BUILD_JOBS:-6}  # the build shares the machine: at most 6 by default
mkdir -p "$build" "$out"
out=$(cd "$out" && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "installing clang"
    $sudo apt-get update >/dev/null
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang >/dev/null
fi

if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
       cmake --build "$build" -j"$build_jobs"; } >"$build/build.log" 2>&1; then
    tail -40 "$build/build.log"
    echo "fuzz: build failed (see $build/build.log)"
    exit 2
fi

targets=()
for dir in "$root"/tests/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
done

# Runs one target for the whole time, again after each finding, and writes
# its execution count to logs/<target>.execs.
run_target() {
    local target=$1 seconds=$2 build=$3 out=$4 root=$5
    local exe="$build/tests/fuzz/fuzz_$target"
    local corpus="$build/corpus/$target" log="$build/logs/$target.log"
    local maxlen=65536
    case "$target" in roundtrip_*) maxlen=16384 ;; esac
    mkdir -p "$corpus" "$out/$target" "$build/logs"
    : >"$log"
    local end=$((SECONDS + seconds)) execs=0 left n
    while left=$((end - SECONDS)); [ "$left" -gt 0 ]; do
        "$exe" -max_total_time="$left" -max_len="$maxlen" -timeout=25 -rss_limit_mb=2560 \
            -print_final_stats=1 -artifact_prefix="$out/$target/" \
            "$corpus" "$root/tests/fuzz/corpus/$target" >>"$log" 2>&1 || true
        n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
        # Each run's final stats line follows the previous ones in the log.
        execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' |
                awk '{s += $1} END {print s + 0}')
        [ -n "$n" ] || sleep 1  # a run that ended without stats: do not spin
    done
    echo "$execs" >"$build/logs/$target.execs"
}
export -f run_target

rm -f "$build"/logs/*.execs
printf '%s\n' "${targets[@]}" |
    xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$build" "$out" "$root"

# Findings are crashes, leaks, hangs (timeout) and running out of memory;
# libFuzzer's slow-unit files (slower than 10 s, often only on a loaded
# machine) are kept beside them but not counted.
kinds=( \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) )
total=0
for target in "${targets[@]}"; do
    n=$(cat "$build/logs/$target.execs" 2>/dev/null || echo 0)
    k=$(find "$out/$target" -maxdepth 1 -type f "${kinds[@]}" | wc -l)
    echo "  $target: $n executions, $k findings"
    total=$((total + n))
done
findings=$(find "$out" -mindepth 2 -maxdepth 2 -type f "${kinds[@]}" | wc -l)
echo "fuzz: ${#targets[@]} targets, $total executions, $findings findings"
[ "$findings" -eq 0 ]
