#!/usr/bin/env bash
# cmake --install --strip into a prefix, the prefix moved elsewhere so that
# nothing of the source or build tree is reachable from it, and the
# installed programs run from a third folder.
#     installed.sh CMAKE BUILD_DIR READELF
cmake=$1
build=$2
readelf=$3
source "$(dirname "$0")/lib.sh"

"$cmake" --install "$build" --prefix "$scratch/staged" --strip >/dev/null
mkdir "$scratch/elsewhere"
mv "$scratch/staged" "$scratch/elsewhere/prefix"
prefix=$scratch/elsewhere/prefix
card=$prefix/share/picdl/card

for program in picdl115 picdl57 picdl38 picdl19 picdl-camera; do
    [ -x "$prefix/bin/$program" ] || fail "$program not installed in bin"
    # Stripped as the package's are: no symbol table, no compiler notes.
    sections=$("$readelf" -SW "$prefix/bin/$program" | { grep -oE '\.(symtab|comment|debug_[a-z]+)' || true; } | sort -u | tr '\n' ' ')
    [ -z "$sections" ] || fail "$program installed with $sections"
done

# The installed card, found from the program's own folder.
run_sim "$prefix/bin/picdl115" "$scratch/run1" -f 1 -t 2 || fail "picdl115 -f 1 -t 2: $(cat "$scratch/run1/err")"
expect_first_two "$scratch/run1" "$card"

# The program reads that card and no other: one picture fewer on it is one
# page fewer for the program.
pages=$(ls "$card"/*.jpg | wc -l)
first=$(cd "$card" && ls -1 -- *.jpg | LC_ALL=C sort | head -1)
rm "$card/$first"
run_sim "$prefix/bin/picdl115" "$scratch/run2" -f 1 -t 2 || fail "picdl115 on the smaller card: $(cat "$scratch/run2/err")"
grep -q "This Camedia has $((pages - 1)) pages" "$scratch/run2/out" || fail "picdl115 does not see $((pages - 1)) pages: $(cat "$scratch/run2/out")"
expect_first_two "$scratch/run2" "$card"

# PICDL_CARD overrides the installed card.
mkdir -p "$scratch/other"
cp "$card/$(cd "$card" && ls -1 -- *.jpg | LC_ALL=C sort | tail -1)" "$scratch/other/only.jpg"
(cd "$scratch/run2" && rm -f ./*.jpg && env -i PATH=/usr/bin:/bin PICDL_PORT=sim PICDL_CLOCK=virtual PICDL_CARD="$scratch/other" \
    "$prefix/bin/picdl115" >out 2>err) || fail "picdl115 with PICDL_CARD: $(cat "$scratch/run2/err")"
cmp -s "$scratch/run2/pic00001.jpg" "$scratch/other/only.jpg" || fail "PICDL_CARD was not served"

# With the installed card gone, the programs say so and name it; they do not
# fall back to the source tree's card.
rm -r "$card"
if run_sim "$prefix/bin/picdl115" "$scratch/run3" -f 1 -t 2; then fail "picdl115 ran without its card"; fi
grep -qF "camera card folder $card is not a folder" "$scratch/run3/err" || fail "picdl115 names no card: $(cat "$scratch/run3/err")"
if "$prefix/bin/picdl-camera" >/dev/null 2>"$scratch/camera.err"; then fail "picdl-camera ran without its card"; fi
grep -qF "camera card folder $card is not a folder" "$scratch/camera.err" || fail "picdl-camera names no card: $(cat "$scratch/camera.err")"

# The manual pages: each renders, and man finds them under each name.
man_renders "$prefix"/share/man/man1/*.1.gz
for name in picdl115 picdl57 picdl38 picdl19 picdl-camera; do
    man_ -M "$prefix/share/man" "$name" >"$scratch/man.out" 2>&1 || fail "man $name: $(cat "$scratch/man.out")"
    grep -q "$name" "$scratch/man.out" || fail "man $name shows another page"
done
