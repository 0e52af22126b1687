#!/bin/sh
# Makes the many-small-files input of the thread measurements: the Calgary
# and Canterbury files of the shared corpus, in name order, cut into pieces
# of 8 KB (the last piece of a file shorter), 648 pieces in all, one
# directory per corpus file. Then time, from inside that directory,
#   qel a -r ../small.qel            against   qel a -r -mt1 ../small.qel
#   qel t ../small.qel               against   qel t -mt1 ../small.qel
# (remove small.qel before each a, or it is updated instead).
#
# usage: bench/small-files.sh OUTPUT_DIR [CORPUS_DIR]
set -eu
out=${1:?usage: small-files.sh OUTPUT_DIR [CORPUS_DIR]}
corpus=${2:-$(dirname "$0")/../../shared/corpus}
mkdir -p "$out"
count=0
for f in "$corpus"/calgary/* "$corpus"/canterbury/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    size=$(wc -c < "$f")
    piece=0
    while [ $((piece * 8192)) -lt "$size" ] && [ "$count" -lt 648 ]; do
        mkdir -p "$out/$name"
        dd if="$f" of="$out/$name/$piece" bs=8192 skip="$piece" count=1 2>/dev/null
        piece=$((piece + 1))
        count=$((count + 1))
    done
done
echo "$count files in $out"
