#!/usr/bin/env bash
# The Debian package: cpack -G DEB, its control fields, its contents against
# what cmake --install puts in a prefix, and the unpacked picdl115 run
# against the unpacked card.
#     package.sh CMAKE CPACK BUILD_DIR VERSION
cmake=$1
cpack=$2
build=$3
version=$4
source "$(dirname "$0")/lib.sh"

(cd "$build" && "$cpack" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/*.deb)
[ "$(echo "$deb" | wc -l)" = 1 ] || fail "cpack made $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = picdl ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for library in libc6 libstdc++6; do
    field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$library" || fail "Depends: $(field Depends) has no $library"
done
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no long part: $(field Description)"

# Files and links in the package, under /usr, are those of an install.
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
(cd "$scratch/prefix" && find . \( -type f -o -type l \) | sed 's|^\./|./usr/|' | LC_ALL=C sort) >"$scratch/installed.list"
dpkg-deb -c "$deb" | awk '$1 ~ /^[-l]/ { print $6 }' | LC_ALL=C sort >"$scratch/package.list"
diff -u "$scratch/installed.list" "$scratch/package.list" >&2 || fail "the package does not hold what the install holds"

dpkg-deb -x "$deb" "$scratch/root"
run_sim "$scratch/root/usr/bin/picdl115" "$scratch/run" -f 1 -t 2 || fail "unpacked picdl115: $(cat "$scratch/run/err")"
expect_first_two "$scratch/run" "$scratch/root/usr/share/picdl/card"
man_renders "$scratch"/root/usr/share/man/man1/*.1
