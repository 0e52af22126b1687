#!/usr/bin/env bash
# QEL beside the common compressors, as whole commands on the shared corpus.
#
#   bench/peers.sh [--runs N] [--qel PATH] [--work DIR]
#       one table: every QEL method and mode and every peer that is installed
#       (gzip -9, bzip2 -9, xz -9e with a 1 MiB dictionary, 7-Zip's LZMA2 and
#       PPMd), packing and testing the whole corpus; sizes and times are also
#       given as ratios to xz's in the same run.
#   bench/peers.sh --pairs [--runs N] [--qel PATH] [--base PATH] [--work DIR]
#       the speed targets, each a pair of commands run in turn (A B A B ...):
#       the ratio A/B is taken pair by pair and its median printed. With
#       --base, every QEL command is also paired with the same command run by
#       the older binary PATH.
#   bench/peers.sh --inputs [--work DIR]
#       only build the inputs (below) and print where they are.
#
# Inputs, built once into DIR/in from the corpus (default: ../shared/corpus
# beside the source tree, or $QEL_CORPUS):
#   corpus/   the 33 corpus files, copied; corpus.tar the same files in one tar
#   small/    the corpus joined in name order and cut into 648 equal pieces
#   text      the 22 text files of the corpus joined (3,597,143 bytes, mostly
#             English prose: books, papers, news, bibliography)
#   text5     text repeated up to 4,900,000 bytes; text16 up to 16,000,000.
#             A repeat starts 3.6 MB back, beyond every dictionary used here,
#             so it gives no coder an easy match.
#
# Every figure is the median of N runs (default 3) of the whole process:
# wall seconds and peak resident memory, from GNU time (Debian package
# `time`). Runs of different commands alternate, so a drift of the machine's
# speed moves all of them alike. Single-threaded peers: xz -T1, 7zz -mmt1;
# QEL gets -mt1 too when it knows the switch (the "default threads" rows show
# it with its own thread count).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=table runs=3 qel="$root/build/qel" base="" work="${TMPDIR:-/tmp}/qel-peers"
corpus=${QEL_CORPUS:-$root/../shared/corpus}
while [ $# -gt 0 ]; do
    case $1 in
        --pairs) mode=pairs ;;
        --inputs) mode=inputs ;;
        --runs) runs=$2; shift ;;
        --qel) qel=$2; shift ;;
        --base) base=$2; shift ;;
        --work) work=$2; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "peers.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done

die() { echo "peers.sh: $*" >&2; exit 1; }
[ -x /usr/bin/time ] || die "needs GNU time as /usr/bin/time (apt-get install time)"
[ -d "$corpus/calgary" ] || die "no corpus at $corpus (set QEL_CORPUS)"
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
if [ "$mode" != inputs ]; then
    [ -x "$qel" ] || die "no QEL binary at $qel (build it, or give --qel)"
    qel=$(absolute "$qel")
    if [ -n "$base" ]; then [ -x "$base" ] || die "no binary at $base"; base=$(absolute "$base"); fi
fi
have() { command -v "$1" >/dev/null 2>&1; }

in=$work/in
texts="calgary/bib calgary/book1 calgary/book2 calgary/news calgary/paper1 calgary/paper2 calgary/paper3
 calgary/paper4 calgary/paper5 calgary/paper6 calgary/progc calgary/progl calgary/progp calgary/trans
 canterbury/alice29.txt canterbury/asyoulik.txt canterbury/cp.html canterbury/fields.c canterbury/grammar.lsp
 canterbury/lcet10.txt canterbury/plrabn12.txt canterbury/xargs.1"

# Writes the first $1 bytes of text repeated.
repeated() {
    local left=$1
    while [ "$left" -gt 0 ]; do
        head -c "$left" "$in/text"
        left=$((left - $(stat -c %s "$in/text")))
    done
}

make_inputs() {
    [ -f "$in/done" ] && return 0
    rm -rf "$in"
    mkdir -p "$in/corpus" "$in/small"
    local d
    for d in calgary canterbury media; do
        mkdir -p "$in/corpus/$d"
        cp "$corpus/$d"/* "$in/corpus/$d/"
    done
    chmod -R u+w "$in/corpus"
    (cd "$in/corpus" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
        --format=ustar -cf ../corpus.tar calgary canterbury media)
    (cd "$corpus" && cat $texts) > "$in/text"
    repeated 4900000 > "$in/text5"
    repeated 16000000 > "$in/text16"
    (cd "$in/corpus" && cat calgary/* canterbury/* media/*) > "$in/joined"
    (cd "$in/small" && split -n 648 -a 3 -d ../joined piece)
    rm "$in/joined"
    touch "$in/done"
}

make_inputs
if [ "$mode" = inputs ]; then echo "$in"; exit 0; fi

out=$work/out
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# QEL's -mt switch, where this build has it: one thread, like the peers.
mt1=""
printf 'x' > probe
if "$qel" a -mt1 probe.qel probe >/dev/null 2>&1; then mt1="-mt1"; fi
rm -f probe probe.qel

# measure FILE CMD...: runs CMD once (output discarded), appends
# "wall_seconds peak_KB" to FILE; a failing command stops the benchmark.
measure() {
    local file=$1 t=$out/.time
    shift
    if ! /usr/bin/time -f '%e %M' -o "$t" "$@" >/dev/null 2>"$out/.err"; then
        cat "$out/.err" >&2
        die "failed: $*"
    fi
    tail -n 1 "$t" >> "$file"
}

# median FILE COLUMN: the median of a column of numbers.
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

machine() {
    local cpu
    cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $cpu, $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB"
}

xz1m() { xz -T1 --lzma2=preset=9e,dict=1MiB "$@"; }

# ---------------------------------------------------------------- the table
# Each row: a label, how to pack (run in $in/corpus for the archivers, on the
# tar for the stream compressors), how to test, and the file it makes.
labels=() packs=() tests=() files=()
row() { labels+=("$1"); packs+=("$2"); tests+=("$3"); files+=("$4"); }

table_rows() {
    local m
    for m in "-m1" "-m2 -mq" "-m2" "-m2 -mx" "-m5" "-m5 -mu32" "-mg" "-s" "-s -mx" "-s -m5"; do
        local f="qel${m// /}"
        f=${f//-/_}
        row "qel a $m" "cd $in/corpus && exec $qel a -r $mt1 $m ../../out/$f" "exec $qel t $mt1 $f" "$f.qel"
    done
    if [ -n "$mt1" ]; then
        row "qel a (default threads)" "cd $in/corpus && exec $qel a -r ../../out/qel_mt" "exec $qel t qel_mt" "qel_mt.qel"
    fi
    if have gzip; then row "gzip -9" "exec gzip -9 -c $in/corpus.tar > $out/c.gz" "exec gzip -t $out/c.gz" c.gz; fi
    if have bzip2; then row "bzip2 -9" "exec bzip2 -9 -c $in/corpus.tar > $out/c.bz2" "exec bzip2 -t $out/c.bz2" c.bz2; fi
    have xz || die "xz is the yardstick of the table: install it"
    row "xz -9e, 1 MiB dictionary" "exec xz -T1 --lzma2=preset=9e,dict=1MiB -c $in/corpus.tar > $out/c.xz" \
        "exec xz -T1 -t $out/c.xz" c.xz
    if have 7zz; then
        row "7zz LZMA2" "cd $in/corpus && exec 7zz a -mmt1 -m0=LZMA2 $out/c_lzma2.7z ." "exec 7zz t -mmt1 $out/c_lzma2.7z" c_lzma2.7z
        row "7zz PPMd" "cd $in/corpus && exec 7zz a -mmt1 -m0=PPMd $out/c_ppmd.7z ." "exec 7zz t -mmt1 $out/c_ppmd.7z" c_ppmd.7z
    fi
}

run_table() {
    table_rows
    local n=${#labels[@]} r i
    echo "Packing and testing the corpus ($(stat -c %s "$in/corpus.tar") bytes of tar, 33 files), $runs runs:" >&2
    for ((r = 1; r <= runs; r++)); do
        echo "  run $r of $runs" >&2
        for ((i = 0; i < n; i++)); do
            rm -f "$out/${files[i]}"
            measure "$out/pack.$i" sh -c "${packs[i]}"
            measure "$out/test.$i" sh -c "${tests[i]}"
        done
    done
    local ref=-1
    for ((i = 0; i < n; i++)); do [[ ${labels[i]} == xz* ]] && ref=$i; done
    local rsize rpack rtest
    rsize=$(stat -c %s "$out/${files[ref]}")
    rpack=$(median "$out/pack.$ref" 1)
    rtest=$(median "$out/test.$ref" 1)
    echo
    echo "$(machine); one thread each${mt1:+ (QEL with $mt1 but in the default-threads row)}; medians of $runs runs"
    echo
    echo "| what | packed bytes | size / xz | pack s | pack / xz | test s | test / xz | pack MB | test MB |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    for ((i = 0; i < n; i++)); do
        local size pack test
        size=$(stat -c %s "$out/${files[i]}")
        pack=$(median "$out/pack.$i" 1)
        test=$(median "$out/test.$i" 1)
        awk -v l="${labels[i]}" -v s="$size" -v rs="$rsize" -v p="$pack" -v rp="$rpack" -v t="$test" -v rt="$rtest" \
            -v pm="$(median "$out/pack.$i" 2)" -v tm="$(median "$out/test.$i" 2)" 'BEGIN {
            printf "| %s | %d | %.3f | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f |\n",
                l, s, s / rs, p, p / rp, t, t / rt, pm / 1024, tm / 1024 }'
    done
}

# ---------------------------------------------------------------- the pairs
# Each pair: a label, command A and command B.
plabels=() pas=() pbs=()
pair() { plabels+=("$1"); pas+=("$2"); pbs+=("$3"); }

# pair_commands BIN TAG [THREADS]: the QEL side of every target, run by BIN;
# TAG keeps the archives of the two sides of a pair apart.
pair_commands() {
    local q=$1 tag=$2 t=${3:-}
    small_a="cd $in/small && rm -f ../../out/$tag-r.qel && exec $q a -r $t ../../out/$tag-r"
    small_t="exec $q t $t small"
    small_ts="exec $q t $t small_s"
    t5_a="cd $in && rm -f ../out/$tag-t5.qel && exec $q a $t -m2 ../out/$tag-t5 text5"
    t16_t="exec $q t $t t16"
    t16_x="rm -rf $tag-x && mkdir $tag-x && exec $q x $t -o$tag-x t16"
    m5_a="cd $in && rm -f ../out/$tag-m5.qel && exec $q a $t -m5 ../out/$tag-m5 text"
    m5_t="exec $q t $t m5"
}

run_pairs() {
    have xz || die "needs xz"
    # The archives the test commands read, made once by the binary measured.
    # QEL takes relative names only (a leading / starts a switch).
    (cd "$in/small" && "$qel" a -r $mt1 ../../out/small >/dev/null && "$qel" a -r -s $mt1 ../../out/small_s >/dev/null)
    (cd "$in" && "$qel" a $mt1 -m2 ../out/t16 text16 >/dev/null && "$qel" a $mt1 -m5 ../out/m5 text >/dev/null)
    xz1m -c "$in/text16" > "$out/t16.xz"

    pair_commands "$qel" new "$mt1"
    local s_a=$small_a s_t=$small_t s_ts=$small_ts a5=$t5_a t16t=$t16_t t16x=$t16_x m5a=$m5_a m5t=$m5_t
    if [ -n "$mt1" ]; then
        pair_commands "$qel" one "$mt1"
        pair "a -r, 648 small files: default threads / -mt1" "${s_a/ $mt1 / }" "$small_a"
    else
        pair "a -r, 648 small files: default / default (no threads)" "$s_a" "${s_a//new-r/one-r}"
    fi
    pair "t of that standard archive / of the solid one" "${s_t/ $mt1 / }" "${s_ts/ $mt1 / }"
    if [ -n "$mt1" ]; then pair "the same, both $mt1" "$s_t" "$s_ts"; fi
    pair "a -m2, 4.9 MB text / xz -9e 1 MiB" "$a5" "xz -T1 --lzma2=preset=9e,dict=1MiB -c $in/text5 > $out/t5.xz"
    pair "t -m2, 16 MB text / xz -d" "$t16t" "xz -T1 -dc $out/t16.xz > /dev/null"
    pair "x -m2, 16 MB text / xz -d to a file" "$t16x" \
        "rm -rf $out/xzx && mkdir $out/xzx && exec xz -T1 -dc $out/t16.xz > $out/xzx/text16"
    if have 7zz; then
        (cd "$in" && 7zz a -mmt1 -m0=PPMd "$out/m5.7z" text >/dev/null)
        pair "a -m5, 3.6 MB text / 7zz PPMd" "$m5a" \
            "cd $in && rm -f $out/p.7z && exec 7zz a -mmt1 -m0=PPMd $out/p.7z text"
        pair "t -m5 of that / 7zz t" "$m5t" "exec 7zz t -mmt1 $out/m5.7z"
    fi
    if [ -n "$base" ]; then
        # The older binary reads the archives of the new one: the format is fixed.
        local bt=""
        printf 'x' > probe
        if "$base" a -mt1 probe.qel probe >/dev/null 2>&1; then bt="-mt1"; fi
        rm -f probe probe.qel
        pair_commands "$base" old "$bt"
        pair "a -r small, default: new / old" "${s_a/ $mt1 / }" "${small_a/ $bt / }"
        pair "t small standard: new / old" "${s_t/ $mt1 / }" "${small_t/ $bt / }"
        pair "a -m2 4.9 MB: new / old" "$a5" "$t5_a"
        pair "t 16 MB: new / old" "$t16t" "$t16_t"
        pair "x 16 MB: new / old" "$t16x" "$t16_x"
        pair "a -m5 3.6 MB: new / old" "$m5a" "$m5_a"
        pair "t -m5: new / old" "$m5t" "$m5_t"
    fi

    local n=${#plabels[@]} r i
    echo "$n pairs, $runs runs each" >&2
    for ((i = 0; i < n; i++)); do
        echo "  ${plabels[i]}" >&2
        : > "$out/ratio.$i"
        for ((r = 1; r <= runs; r++)); do
            measure "$out/a.$i" sh -c "${pas[i]}"
            measure "$out/b.$i" sh -c "${pbs[i]}"
            paste -d' ' <(tail -n 1 "$out/a.$i") <(tail -n 1 "$out/b.$i") |
                awk '{ printf "%.6f %.6f\n", ($3 > 0 ? $1 / $3 : 0), $2 / $4 }' >> "$out/ratio.$i"
        done
    done
    echo
    echo "$(machine); peers one thread${mt1:+, QEL $mt1 but where a pair says default}; medians of $runs pairs"
    echo
    echo "| A / B | A s | B s | time A/B | A MB | B MB | memory A/B |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for ((i = 0; i < n; i++)); do
        awk -v l="${plabels[i]}" -v a="$(median "$out/a.$i" 1)" -v b="$(median "$out/b.$i" 1)" \
            -v r="$(median "$out/ratio.$i" 1)" -v am="$(median "$out/a.$i" 2)" -v bm="$(median "$out/b.$i" 2)" \
            -v rm="$(median "$out/ratio.$i" 2)" 'BEGIN {
            printf "| %s | %.2f | %.2f | %.2f | %.1f | %.1f | %.2f |\n", l, a, b, r, am / 1024, bm / 1024, rm }'
    done
    echo
    for ((i = 0; i < n; i++)); do printf '%s\n  A: %s\n  B: %s\n' "${plabels[i]}" "$(tr -s " " <<< "${pas[i]}")" "$(tr -s " " <<< "${pbs[i]}")"; done
}

if [ "$mode" = table ]; then run_table; else run_pairs; fi
