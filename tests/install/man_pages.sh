#!/usr/bin/env bash
# The manual pages format without a single warning from groff.
#     man_pages.sh PAGE...
source "$(dirname "$0")/lib.sh"

for page in "$@"; do
    groff -man -ww -Tutf8 -z "$page" 2>"$scratch/groff.err" || fail "groff failed on $page: $(cat "$scratch/groff.err")"
    [ ! -s "$scratch/groff.err" ] || fail "groff warns on $page: $(cat "$scratch/groff.err")"
done
