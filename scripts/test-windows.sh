#!/usr/bin/env bash
# Builds the Windows program and checks it under Wine, headless, in a Wine
# prefix of its own that is removed at the end:
#   1. qel.exe starts and prints the banner;
#   2. the end-to-end test program (a Linux program) runs every case against
#      qel.exe instead of the Linux qel;
#   3. the two programs make the same archives of the same files, byte for
#      byte once the creation and access times are set aside (each system
#      reports those its own way), in every method and mode;
#   4. each program tests and extracts the other's archives, and the files
#      come back as they were;
#   5. what only the Windows program does: '\' and drive-letter paths, device
#      names refused as files;
#   6. the unit tests, built for Windows with GoogleTest from its sources.
# Stops at the first failure. QEL_JOBS sets the build parallelism (default 6).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${QEL_JOBS:-6}

# GoogleTest's sources (for the Windows unit tests) and python3 (which reads
# and crafts archives for the comparisons below), when missing.
missing=()
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

echo "=== building qel.exe and the unit tests for Windows ==="
bash scripts/build-windows.sh -DQEL_TESTS=ON >/dev/null
exe="$root/build-windows/qel.exe"

echo "=== building the Linux qel and the end-to-end tests ==="
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs" --target qel test_e2e >/dev/null
linux_qel="$root/build-test/qel"


work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
cleanup() {
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# Creating the prefix takes a few seconds; a persistent server then makes
# each later start of qel.exe quick.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
wine cmd /c exit >/dev/null 2>&1 || true

# qel.exe as a Linux command: Windows console output ends lines with CRLF,
# which the tests' texts do not expect. Standard error stays apart unless
# the caller joined it to standard output.
qel_wine="$work/qel-wine"
cat >"$qel_wine" <<EOF
#!/usr/bin/env bash
set -o pipefail
if [ /proc/self/fd/1 -ef /proc/self/fd/2 ]; then
    wine "$exe" "\$@" 2>&1 | tr -d '\r'
else
    wine "$exe" "\$@" 2> >(tr -d '\r' >&2) | tr -d '\r'
fi
EOF
chmod +x "$qel_wine"

fail() {
    echo "FAILED: $*"
    exit 1
}
# check WHAT DIR COMMAND...: runs the command in DIR; on failure shows the
# end of its output and stops.
check() {
    local what=$1 dir=$2 out
    shift 2
    if ! out=$(cd "$dir" && "$@" 2>&1 </dev/null); then
        printf '%s\n' "$out" | tail -15
        fail "$what"
    fi
}

echo "=== banner ==="
banner=$(wine "$exe" </dev/null | tr -d '\r' | head -2 | tail -1)
[[ "$banner" == "QEL "* ]] || fail "no banner: $banner"
echo "$banner"

echo "=== end-to-end tests against qel.exe ==="
# Left out, with the reason:
# - SolidE2E.MemberFailuresWhileTheDecoderFlushesEndTheRunCleanly expects
#   "file not found" for a file in a missing directory; Windows names that
#   "path not found" (badPath, exit 23), which qel.exe reports as it is.
# - TemporaryArchive.AnythingPlantedAtItsNameIsLeftAloneAndTheRunFails plants
#   POSIX symbolic links and another user's file; Wine shows such a link as
#   the file it points to, not as a reparse point, and has no file owners.
# - TemporaryArchive.NewArchiveGetsTheDefaultModeAndAnUpdateKeepsTheOldOne
#   checks POSIX permission bits, which Windows files do not have.
# - TemporaryArchive.ALiveRunsFileIsNeitherRemovedNorWrittenAndTheLaterRunFailsWith31
#   plays the live run by holding a POSIX lock, which Windows sharing does
#   not see (two qel.exe runs do exclude each other: the concurrent-runs
#   case checks that).
# - Unix*.*, CliErrors.UnparsableArgumentsExitWith19WithoutUsage and
#   CliErrors.UsageErrorsExitWith1AndShowTheUsage check the Unix rules of the
#   command line (a name may hold ':'; '/' starts a path, not a switch, so
#   -r/y is wrong; a backslash in a mask is an error, not a separator;
#   directories unreadable by their POSIX permissions); qel.exe keeps the
#   Windows ones.
# - StandardMethods.IncompressibleDataFallsBackToStoreWithOneAttemptPerMethod
#   counts the running percentage, shown only on a terminal: qel.exe under
#   Wine sees the test's pseudo-terminal as a pipe.
# - ExtractionSafety.WhateverStandsAtTheOutputNameIsReplacedNeverWrittenThrough
#   plants a dangling POSIX link, which Wine's MoveFileExA cannot replace
#   (on Windows such a link is a reparse point that the move replaces).
# - InterruptedRun.SignalsDuringAddRemoveTheTemporaryFileAndKeepTheOldArchive,
#   ExtractionSafety.SignalsDuringExtractionRemoveTheHalfWrittenFile and
#   TemporaryArchive.SignalsDuringDeleteRemoveTheTemporaryFileAndKeepTheOldArchive
#   send POSIX signals; qel.exe answers console events instead.
excluded="SolidE2E.MemberFailuresWhileTheDecoderFlushesEndTheRunCleanly"
excluded+=":TemporaryArchive.AnythingPlantedAtItsNameIsLeftAloneAndTheRunFails"
excluded+=":TemporaryArchive.NewArchiveGetsTheDefaultModeAndAnUpdateKeepsTheOldOne"
excluded+=":TemporaryArchive.ALiveRunsFileIsNeitherRemovedNorWrittenAndTheLaterRunFailsWith31"
excluded+=":ExtractionSafety.WhateverStandsAtTheOutputNameIsReplacedNeverWrittenThrough"
excluded+=":*.Signals*:Unix*.*:CliErrors.UnparsableArgumentsExitWith19WithoutUsage"
excluded+=":CliErrors.UsageErrorsExitWith1AndShowTheUsage"
excluded+=":StandardMethods.IncompressibleDataFallsBackToStoreWithOneAttemptPerMethod"
# Under load Wine now and then lets the next run open a file before it has
# released the previous run's handle on it (a sharing violation that a real
# Windows does not show): a failed case is shown and run once more, and only
# a second failure counts.
if ! QEL_BINARY="$qel_wine" "$root/build-test/tests/test_e2e" --gtest_filter="-$excluded" --gtest_brief=1 \
    >"$work/e2e.log" 2>&1; then
    failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_]*\) (.*/\1/p' "$work/e2e.log" | paste -sd: -)
    grep -v '^\[       OK \]' "$work/e2e.log" | tail -40
    [ -n "$failed" ] || fail "end-to-end tests against qel.exe"
    echo "--- running again: $failed"
    QEL_BINARY="$qel_wine" "$root/build-test/tests/test_e2e" --gtest_filter="$failed" --gtest_brief=1 ||
        fail "end-to-end tests against qel.exe"
else
    tail -2 "$work/e2e.log"
fi

echo "=== the same archives from both programs ==="
# Sets aside the fields the two systems fill differently: the creation and
# access times (Linux gives the birth time where the file system keeps one,
# Wine the modification time; reading a file may move its access time) and
# the header CRCs that cover them.
normalize() {
    python3 - "$1" "$2" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
def zero(a, b):
    data[a:b] = bytes(b - a)
if data[6] & 1:  # solid: 19-byte header, stream, 39-byte records
    zero(8, 12)          # headerCrc
    zero(17, 21)         # catalogCrc
    pos = 27 + struct.unpack_from('<I', data, 21)[0]
    while pos < len(data):
        zero(pos + 4, pos + 20)
        pos += 39 + struct.unpack_from('<H', data, pos + 37)[0]
else:  # standard: 56-byte item headers
    pos = 8
    while pos < len(data):
        header_size, = struct.unpack_from('<H', data, pos + 6)
        packed, = struct.unpack_from('<I', data, pos + 46)
        zero(pos, pos + 4)
        zero(pos + 17, pos + 33)
        pos += header_size + packed
open(sys.argv[2], 'wb').write(data)
EOF
}

src="$work/files"
mkdir -p "$src/docs/deep" "$src/bin"
cat "$root"/core/*.cpp "$root"/core/*.h >"$src/docs/source.txt"
cat "$root"/README.md >"$src/README.md"
cp "$root"/archive/*.cpp "$src/docs/deep/"
head -c 70000 "$exe" >"$src/bin/program.exe"
head -c 30000 /dev/urandom >"$src/bin/noise.bin"
python3 -c "import math,sys; sys.stdout.buffer.write(bytes(int(128+100*math.sin(i/9)) & 255 for i in range(40000)))" \
    >"$src/bin/tone.wav"
: >"$src/empty.txt"
printf 'a file with spaces in its name\n' >"$src/docs/with space.txt"
find "$src" -exec touch -m -d "2023-04-05 06:07:08.5" {} +

modes=("" "-m0" "-m1" "-m3" "-m4" "-m5" "-m6" "-m9" "-mx" "-mq" "-md64" "-m5 -mu4" "-mg" "-gsecret"
       "-s" "-s -m5" "-s -m1" "-s -mx -gsecret")
n=0
for mode in "${modes[@]}"; do
    n=$((n + 1))
    dir="$work/mode$n"
    mkdir -p "$dir/from-windows" "$dir/from-linux"
    # shellcheck disable=SC2086 # the mode is one or more switches
    check "Linux qel a -r $mode" "$src" "$linux_qel" a -r $mode "../mode$n/linux.qel"
    # shellcheck disable=SC2086
    check "qel.exe a -r $mode" "$src" "$qel_wine" a -r $mode "../mode$n/windows.qel"
    normalize "$dir/linux.qel" "$dir/linux.cmp"
    normalize "$dir/windows.qel" "$dir/windows.cmp"
    cmp -s "$dir/linux.cmp" "$dir/windows.cmp" || fail "archives differ with '$mode'"

    password=()
    if [[ "$mode" == *-gsecret* ]]; then password=(-gsecret); fi
    # Each program tests and extracts the other's archive.
    check "Linux qel t of qel.exe's archive ($mode)" "$dir" "$linux_qel" t "${password[@]}" windows.qel
    check "qel.exe t of Linux qel's archive ($mode)" "$dir" "$qel_wine" t "${password[@]}" linux.qel
    check "Linux qel x of qel.exe's archive ($mode)" "$dir" "$linux_qel" x -y "${password[@]}" -ofrom-windows windows.qel
    check "qel.exe x of Linux qel's archive ($mode)" "$dir" "$qel_wine" x -y "${password[@]}" -ofrom-linux linux.qel
    diff -r "$src" "$dir/from-windows" >/dev/null || fail "files from qel.exe's archive differ ($mode)"
    diff -r "$src" "$dir/from-linux" >/dev/null || fail "files qel.exe extracted differ ($mode)"
    # The extracted files keep their time of last write on both systems.
    [ "$(stat -c %Y "$dir/from-linux/README.md")" = "$(stat -c %Y "$src/README.md")" ] ||
        fail "qel.exe did not restore the time of last write ($mode)"
    printf '  %-22s same archive (%s bytes), each extracts the other'"'"'s\n' "'$mode'" \
        "$(stat -c %s "$dir/linux.qel")"
done

echo "=== Windows paths and names ==="
dir="$work/paths"
mkdir -p "$dir/in"
printf 'hello\n' >"$dir/in/hello.txt"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A drive-letter archive name with backslashes, an output directory given
# the same way, and switches started with '/'.
mkdir -p "$dir/out"
check "a with a drive-letter archive name" "$dir/in" "$qel_wine" a "$(winpath "$dir")\\drive.qel" hello.txt
[ -f "$dir/drive.qel" ] || fail "the drive-letter archive was not made"
check "x with a drive-letter output directory" "$dir" "$qel_wine" x /y "/o$(winpath "$dir")\\out\\" \
    "$(winpath "$dir")\\drive.qel"
cmp -s "$dir/in/hello.txt" "$dir/out/hello.txt" || fail "x -o with a drive letter"
# A file argument with backslashes: its directories are stored too.
check "a with a backslash path argument" "$dir" "$qel_wine" a /r back.qel 'in\*.txt'
check "l of it" "$dir" "$qel_wine" l back.qel
grep -qaF 'in\hello.txt' "$dir/back.qel" || fail "a backslash path argument was not stored with its directory"
# A device name is not a file: extracting an item named NUL must not
# "succeed" into the device.
cp "$dir/drive.qel" "$dir/device.qel"
python3 - "$dir/device.qel" <<'EOF'
import struct, sys, zlib
p = sys.argv[1]
d = bytearray(open(p, 'rb').read())
pos, new = 8, b'NUL'
old_length, = struct.unpack_from('<H', d, pos + 54)
d[pos + 56:pos + 56 + old_length] = new
struct.pack_into('<H', d, pos + 54, len(new))
struct.pack_into('<H', d, pos + 6, 56 + len(new))
struct.pack_into('<I', d, pos, zlib.crc32(bytes(d[pos + 4:pos + 56 + len(new)])))
open(p, 'wb').write(d)
EOF
set +e
out=$(cd "$dir" && "$qel_wine" e -y device.qel 2>&1)
code=$?
set -e
[ "$code" -ne 0 ] || fail "an item named NUL was extracted into the device: $out"
echo "  drive letters, backslashes, /y and /o work; an item named NUL is refused (exit $code)"

echo "=== unit tests built for Windows ==="
# Left out, with the reason:
# - TTFileWalker.SortedByNameIgnoringCaseWithHiddenFilesAndFileLinks makes a
#   symbolic link, which Wine cannot;
# - TTFileWalker.PathsTooLongRaiseInsteadOfBeingCut builds a tree deeper than
#   the A functions reach (MAX_PATH), so the directory is never listed;
# - TTInFile.ReadsShortOnlyAtTheEndAndReportsMissingFiles and
#   TTOutFile.OpenKeepsContentsCreatesAndCuts expect "file not found" for a
#   file in a missing directory, which Windows calls "path not found";
# - SwitchParser.ParsesSwitchesAndTokens and
#   ParseCommandLine.NamesArePathsWhateverTheyHold take '/' to start a path,
#   the Unix rule; on Windows it starts a switch.
excluded='TTFileWalker\.(SortedByNameIgnoringCaseWithHiddenFilesAndFileLinks|PathsTooLongRaiseInsteadOfBeingCut)'
excluded+='|TTInFile\.ReadsShortOnlyAtTheEndAndReportsMissingFiles|TTOutFile\.OpenKeepsContentsCreatesAndCuts'
excluded+='|SwitchParser\.ParsesSwitchesAndTokens|ParseCommandLine\.NamesArePathsWhateverTheyHold'
# Under load a Wine process now and then ends before the test in it starts
# (no output at all, in a hundredth of a second): the failed tests are shown
# and run once more, and only a second failure counts.
if ! ctest --test-dir build-windows -j"$jobs" --output-on-failure -E "^($excluded)\$" \
    >"$work/ctest.log" 2>&1; then
    tail -60 "$work/ctest.log"
    echo "--- running the failed tests again"
    ctest --test-dir build-windows --rerun-failed --output-on-failure >"$work/ctest-again.log" 2>&1 || {
        tail -60 "$work/ctest-again.log"
        fail "unit tests under Wine"
    }
    grep -E "tests passed|tests failed" "$work/ctest-again.log"
else
    grep -E "tests passed|tests failed" "$work/ctest.log"
fi

echo "=== qel.exe passed every check under Wine ==="
