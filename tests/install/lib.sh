# Helpers for the install tests, sourced by each script.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/picdl-install-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# run_sim PROGRAM DIR ARGS...: runs PROGRAM in DIR on the simulated camera,
# with nothing of the caller's environment but PATH, so that no PICDL_CARD
# or PICDL_SIM of the caller leaks in. Its standard output goes to DIR/out,
# its standard error to DIR/err.
run_sim() {
    local program=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && env -i PATH=/usr/bin:/bin PICDL_PORT=sim PICDL_CLOCK=virtual "$program" "$@" >out 2>err)
}

# expect_first_two DIR CARD: DIR holds pic00001.jpg and pic00002.jpg, equal
# to the first two pictures of CARD in name order, and no other picture.
expect_first_two() {
    local dir=$1 card=$2
    local pictures=()
    while IFS= read -r name; do pictures+=("$name"); done < <(cd "$card" && ls -1 -- *.jpg | LC_ALL=C sort)
    [ ${#pictures[@]} -ge 2 ] || fail "card $card has fewer than two pictures"
    cmp -s "$dir/pic00001.jpg" "$card/${pictures[0]}" || fail "$dir/pic00001.jpg is not ${pictures[0]} of $card"
    cmp -s "$dir/pic00002.jpg" "$card/${pictures[1]}" || fail "$dir/pic00002.jpg is not ${pictures[1]} of $card"
    local written
    written=$(cd "$dir" && ls -1 -- *.jpg | tr '\n' ' ')
    [ "$written" = "pic00001.jpg pic00002.jpg " ] || fail "$dir holds $written"
}

# man_ ARGS...: man with none of the caller's settings (locale, pager,
# options), so that only the page can bring a message.
man_() {
    env -i PATH=/usr/bin:/bin LC_ALL=C MANWIDTH=80 man "$@"
}

# man_renders PAGE...: man renders each page file without a message.
man_renders() {
    local page
    for page in "$@"; do
        man_ -l "$page" >"$scratch/man.out" 2>"$scratch/man.err" || fail "man -l $page failed: $(cat "$scratch/man.err")"
        [ ! -s "$scratch/man.err" ] || fail "man -l $page: $(cat "$scratch/man.err")"
        grep -q '^NAME' "$scratch/man.out" || fail "man -l $page shows no NAME section"
    done
}
