#!/bin/sh
# The ZIP for Windows holds what a Windows user needs, and nothing that would
# need a DLL beside the programs.
#   zip.sh ZIP OBJDUMP CARD_DIR
set -eu
zip=$1 objdump=$2 card=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"
unzip -q "$zip"
top=$(ls)
[ "$(echo "$top" | wc -l)" = 1 ] || fail "one folder at the top, found: $top"
cd "$top"
for program in picdl115 picdl57 picdl38 picdl19; do
  [ -f "$program.exe" ] || fail "$program.exe missing"
  # Only what every Windows has: the kernel and the C runtime.
  dlls=$("$objdump" -p "$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "$program.exe imports $dlls"
done
for picture in "$card"/*.jpg "$card"/thumbs/*.jpg; do
  name=${picture#"$card"/}
  cmp -s "$picture" "card/$name" || fail "card/$name is not the sample card's"
done
[ -f README.TXT ] || fail "README.TXT missing"
# CR LF on every line, and the things a user looks for.
if tr -d '\r' < README.TXT | cmp -s - README.TXT; then fail "README.TXT has no CR LF"; fi
[ "$(grep -c "$(printf '\r')\$" README.TXT)" = "$(wc -l < README.TXT)" ] || fail "a README.TXT line without CR LF"
for text in picdl115.exe picdl19.exe COM3 PICDL_PORT '$env:PICDL_PORT = "COM5"' '$LASTEXITCODE' 'Device Manager' 'Exit status' sim; do
  grep -qF "$text" README.TXT || fail "README.TXT does not say $text"
done
echo "ZIP holds $(ls | tr '\n' ' ')"
