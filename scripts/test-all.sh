#!/usr/bin/env bash
# Builds QEL and runs the whole test suite twice: once in a normal build and
# once with AddressSanitizer and UndefinedBehaviorSanitizer. Stops at the
# first failure. JOBS sets the parallelism (default: the number of cores).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}

run_suite() {
    local dir=$1
    shift
    echo "=== $(basename "$dir") ==="
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_REQUIRE_TESTS=ON "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_suite "$root/build-test"
run_suite "$root/build-test-sanitize" -DQEL_SANITIZE=ON
echo "=== all tests passed (normal and sanitizer builds) ==="
