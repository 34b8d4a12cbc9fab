#!/bin/sh
# The loader the wine tests run the programs with (wine_loader.sh), on a
# made-up installation: WINELOADER first, then the installation's wine64
# even with a wine first on PATH (the 32-bit loader of a multiarch system),
# then wine64 or wine on PATH.
#     wine_loader_test.sh WINE_LOADER_SH
set -u
chooser=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib" "$work/bin" "$work/bin64" "$work/own" "$work/sys"
ln -s "$(command -v sh)" "$work/sys/sh"
for program in lib/wine64 bin/wine bin64/wine64 own/loader; do
    printf '#!/bin/sh\n' >"$work/$program"
    chmod +x "$work/$program"
done
failures=0
check() {  # check WHAT WANT GOT
    if [ "$3" != "$2" ]; then
        echo "$1: chose '$3', wanted '$2'"
        failures=$((failures + 1))
    fi
}
base=$work/sys  # the shell alone: no wine of this machine's
check "WINELOADER set" "$work/own/loader" \
    "$(WINELOADER=$work/own/loader PATH=$work/bin:$base "$work/sys/sh" "$chooser" "$work/lib")"
check "WINELOADER not a program" "$work/lib/wine64" \
    "$(WINELOADER=$work/own/none PATH=$work/bin:$base "$work/sys/sh" "$chooser" "$work/lib")"
check "the installation's wine64 over wine on PATH" "$work/lib/wine64" \
    "$(env -u WINELOADER PATH=$work/bin:$base "$work/sys/sh" "$chooser" "$work/lib")"
check "wine64 on PATH" "$work/bin64/wine64" \
    "$(env -u WINELOADER PATH=$work/bin:$work/bin64:$base "$work/sys/sh" "$chooser" "$work/none")"
check "wine on PATH alone" "$work/bin/wine" \
    "$(env -u WINELOADER PATH=$work/bin:$base "$work/sys/sh" "$chooser" "$work/none")"
[ "$failures" -eq 0 ] && echo "every loader chosen as expected"
exit "$failures"
