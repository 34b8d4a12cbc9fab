#!/usr/bin/env bash
# The README's recipes, run as a user pastes them: each code block that the
# line "<!-- runnable: NAME -->" (or "<!-- runnable: NAME; needs WHAT... -->")
# comes before, in order, in one copy of the tree, from its top, in a fresh
# shell. A block fails the test when it fails, when it leaves the shell in
# another folder, or when it leaves files in the tree other than the build
# folder and the main job's pictures/. A block whose needs (commands, or
# paths in the tree once the blocks before it ran) are not there is skipped.
# And CI's test command is the README's.
#     recipes.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/picdl-recipes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The blocks: NAME, NEEDS and the script, one file each.
mkdir "$scratch/blocks"
awk -v dir="$scratch/blocks" '
    match($0, /^<!-- runnable: [^>]*-->$/) {
        marker = $0
        sub(/^<!-- runnable: */, "", marker)
        sub(/ *-->$/, "", marker)
        n++
        file = sprintf("%s/%02d", dir, n)
        print marker > (file ".marker")
        state = "before"
        next
    }
    state == "before" && /^$/ { next }
    state == "before" && /^    / { state = "in" }
    state == "in" && (/^    / || /^$/) { sub(/^    /, ""); print > (file ".sh"); next }
    state == "in" || state == "before" { state = "" }
' "$source_dir/README.md"
ls "$scratch"/blocks/*.sh >/dev/null 2>&1 || fail "README.md has no runnable block"

# CI runs the README's test command as the README gives it.
tests_command=$(awk '/^Build and pass the tests:$/ { getline; getline; sub(/^    /, ""); print; exit }' "$source_dir/README.md")
[ -n "$tests_command" ] || fail "README.md gives no test command under 'Build and pass the tests:'"
grep -qxF "$tests_command" "$source_dir/.ci/run" || fail ".ci/run does not run the README's test command: $tests_command"

# A copy of the tree as a clean clone has it, and a home and a temporary
# folder of its own, so that ~/.local and mktemp stay in the scratch folder.
tree=$scratch/tree
mkdir "$tree" "$scratch/home" "$scratch/tmp"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./pictures -cf - . | tar -C "$tree" -xf -
# The recipes build only the programs: the copy's build is configured
# without the tests first, and the recipes' own cmake -S . -B build keeps
# that.
cmake -S "$tree" -B "$tree/build" -DBUILD_TESTING=OFF >"$scratch/configure.log" 2>&1 ||
    fail "configuring the copy: $(tail -20 "$scratch/configure.log")"

files() { (cd "$tree" && find . \( -path ./build -o -path ./pictures \) -prune -o -print | LC_ALL=C sort); }

for script in "$scratch"/blocks/*.sh; do
    marker=$(cat "${script%.sh}.marker")
    name=${marker%%;*}
    needs=
    case $marker in *"; needs "*) needs=${marker#*; needs } ;; esac
    missing=
    for need in $needs; do
        case $need in
            */*) [ -e "$tree/$need" ] || missing="$missing $need" ;;
            *) command -v "$need" >/dev/null || missing="$missing $need" ;;
        esac
    done
    if [ -n "$missing" ]; then
        echo "== $name: skipped, no$missing"
        continue
    fi
    echo "== $name"
    files >"$scratch/before"
    rm -f "$scratch/pwd"
    (cd "$tree" && env HOME="$scratch/home" TMPDIR="$scratch/tmp" \
        bash -e -o pipefail -c "$(cat "$script")"$'\n'"pwd >'$scratch/pwd'") ||
        fail "the recipe '$name' failed"
    [ "$(cat "$scratch/pwd")" = "$tree" ] || fail "the recipe '$name' leaves the shell in $(cat "$scratch/pwd")"
    files >"$scratch/after"
    diff "$scratch/before" "$scratch/after" >&2 || fail "the recipe '$name' leaves files in the tree"
done

# What the recipes promise: the main job's pictures are the card's, and the
# install was undone, file for file, with picdl's own folders.
for picture in "$tree"/sim/card/*.jpg; do
    n=$((${n:-0} + 1))
    cmp -s "$picture" "$tree/pictures/$(printf 'pic%05d.jpg' "$n")" || fail "pictures/ does not hold the card's picture $n"
done
if [ -f "$tree/build/install_manifest.txt" ]; then
    grep -qx "$scratch/home/.local/bin/picdl115" "$tree/build/install_manifest.txt" || fail "the install put no picdl115 in ~/.local/bin"
    left=$(cd "$scratch/home" && find .local \( -type f -o -type l -o -name picdl \) 2>/dev/null | head -5)
    [ -z "$left" ] || fail "the uninstall left $left"
fi
echo "README recipes: all passed"
