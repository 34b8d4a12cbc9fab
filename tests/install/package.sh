#!/usr/bin/env bash
# The Debian package: cpack -G DEB, its control fields, its contents against
# what cmake --install puts in a prefix, the unpacked picdl115 run against
# the unpacked card, and lintian's verdict, which must hold nothing of the
# levels named (error, warning, info).
#     package.sh CMAKE CPACK BUILD_DIR VERSION FAIL_ON
cmake=$1
cpack=$2
build=$3
version=$4
fail_on=$5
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
field Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer is not 'name <address>': $(field Maintainer)"

# Files and links in the package, under /usr, are those of an install.
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
(cd "$scratch/prefix" && find . \( -type f -o -type l \) | sed 's|^\./|./usr/|' | LC_ALL=C sort) >"$scratch/installed.list"
dpkg-deb -c "$deb" | awk '$1 ~ /^[-l]/ { print $6 }' | LC_ALL=C sort >"$scratch/package.list"
diff -u "$scratch/installed.list" "$scratch/package.list" >&2 || fail "the package does not hold what the install holds"

dpkg-deb -x "$deb" "$scratch/root"
run_sim "$scratch/root/usr/bin/picdl115" "$scratch/run" -f 1 -t 2 || fail "unpacked picdl115: $(cat "$scratch/run/err")"
expect_first_two "$scratch/run" "$scratch/root/usr/share/picdl/card"
man_renders "$scratch"/root/usr/share/man/man1/*.1.gz

# The documents a distribution wants: the copyright file in the
# machine-readable format, naming the licence, and the changelog of a native
# package, whose latest entry is this version.
doc=$scratch/root/usr/share/doc/picdl
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format: $(head -1 "$doc/copyright")"
grep -qx 'License: MIT' "$doc/copyright" || fail "copyright names no MIT licence"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog" || fail "changelog.gz does not unpack"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is $(dpkg-parsechangelog -l "$scratch/changelog" -S Version), not $version"

# lintian: nothing at the levels named. What it says besides is shown.
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"
lintian --display-info --fail-on "$fail_on" "$deb" >"$scratch/lintian.out" 2>&1 || fail "lintian: $(cat "$scratch/lintian.out")"
grep -v '^running with root privileges' "$scratch/lintian.out" >&2 || true
