#!/usr/bin/env bash
# A text file for a DOS disk: plain ASCII, every line ended by CR LF, no
# line wider than a DOS screen leaves room for.
#     dos_text.sh FILE
file=$1
source "$(dirname "$0")/lib.sh"

[ -s "$file" ] || fail "$file is missing or empty"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "$file holds characters other than ASCII"
# Every LF follows a CR, every CR precedes an LF, and the file ends in CR LF.
[ "$(tr -cd '\r' <"$file" | wc -c)" = "$(tr -cd '\n' <"$file" | wc -c)" ] || fail "$file has a CR or LF alone"
LC_ALL=C grep -q $'\r.' "$file" && fail "$file has a CR that no LF follows"
[ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$file does not end in CR LF"
long=$(tr -d '\r' <"$file" | awk 'length > 79 { print NR }' | head -1)
[ -z "$long" ] || fail "$file line $long is wider than 79 characters"
