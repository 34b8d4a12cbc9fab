#!/usr/bin/env bash
# The release folder (cmake --build build --target dist, cmake/dist.cmake)
# made again in a scratch folder from what the build made: the Debian
# package, the Windows ZIP and the DOS ZIP, nothing else, each the one the
# build made. Skipped (77) where the Windows or the DOS programs are not
# built.
#     dist.sh CMAKE CPACK BUILD_DIR SOURCE_DIR VERSION
cmake=$1
cpack=$2
build=$3
source_dir=$4
version=$5
source "$(dirname "$0")/lib.sh"

windows_zip=picdl-$version-windows-x64.zip
dos_zip=picdl-$version-dos.zip
if [ ! -e "$build/windows/$windows_zip" ] || [ ! -e "$build/$dos_zip" ]; then
    echo "the Windows or the DOS programs are not built: nothing to gather"
    exit 77
fi
out=$scratch/dist
"$cmake" -DBUILD_DIR="$build" -DOUT_DIR="$out" -DCPACK="$cpack" -DVERSION="$version" \
    -P "$source_dir/cmake/dist.cmake" >"$scratch/dist.log" 2>&1 || fail "dist.cmake: $(cat "$scratch/dist.log")"

deb=picdl_${version}_$(dpkg --print-architecture).deb
names=$(cd "$out" && ls -1A | LC_ALL=C sort | tr '\n' ' ')
expected=$(printf '%s\n' "$deb" "$windows_zip" "$dos_zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "$expected" ] || fail "$out holds $names, not $expected"
[ "$(dpkg-deb -f "$out/$deb" Package)" = picdl ] || fail "$deb is not the picdl package"
dpkg-deb -c "$out/$deb" >"$scratch/deb.list"
grep -q ' \./usr/bin/picdl115$' "$scratch/deb.list" || fail "$deb holds no /usr/bin/picdl115"
cmp -s "$out/$windows_zip" "$build/windows/$windows_zip" || fail "$windows_zip is not the one the build made"
cmp -s "$out/$dos_zip" "$build/$dos_zip" || fail "$dos_zip is not the one the build made"
