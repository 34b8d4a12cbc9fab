#!/usr/bin/env bash
# The folder for a DOS disk: the four programs as built and README.TXT, all
# under 8.3 names in capitals, and the same files in the folder PICDL of the
# DOS ZIP. Skipped (77) where the DOS programs are not built.
#     dos_dist.sh BUILD_DIR VERSION
build=$1
version=$2
here=$(dirname "$0")
source "$here/lib.sh"

dist=$build/dos-dist
programs=(PICDL115.COM PICDL57.COM PICDL38.COM PICDL19.COM)
if [ ! -e "$dist/${programs[0]}" ]; then
    echo "the DOS programs are not built: nothing to check"
    exit 77
fi

names=$(cd "$dist" && ls -1A | LC_ALL=C sort | tr '\n' ' ')
expected=$(printf '%s\n' "${programs[@]}" README.TXT | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "$expected" ] || fail "$dist holds $names, not $expected"
for name in $names; do
    [[ $name =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$name is not an 8.3 name"
done
for program in "${programs[@]}"; do
    cmp -s "$dist/$program" "$build/dos/$program" || fail "$dist/$program is not the program built in $build/dos"
done
bash "$here/dos_text.sh" "$dist/README.TXT"

zip=$build/picdl-$version-dos.zip
command -v unzip >/dev/null || fail "unzip is not installed (apt-get install unzip)"
(cd "$scratch" && unzip -q "$zip") || fail "$zip does not unpack"
[ "$(cd "$scratch" && ls -1A)" = PICDL ] || fail "$zip holds $(cd "$scratch" && ls -1A | tr '\n' ' '), not the one folder PICDL"
diff -r "$dist" "$scratch/PICDL" >&2 || fail "$zip's PICDL is not $dist"
