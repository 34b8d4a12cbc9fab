#!/bin/sh
# Prints the wine loader that runs a 64-bit Windows program in the process
# it is started as: WINELOADER where it is set, else the wine64 loader of
# the installation (in /usr/lib/wine, or the folder given as $1), else
# wine64 or wine on PATH. Where wine32 is installed beside wine64, wine on
# PATH is the 32-bit loader, which hands a 64-bit program to wine64 in
# another process: a signal sent to the process a test started would never
# reach the program.
#     wine_loader.sh [WINE_LIBRARY_FOLDER]
lib=${1:-/usr/lib/wine}
if [ -n "$WINELOADER" ] && [ -x "$WINELOADER" ]; then
    echo "$WINELOADER"
elif [ -x "$lib/wine64" ]; then
    echo "$lib/wine64"
else
    command -v wine64 || command -v wine || exit 1
fi
