#!/bin/bash
# The program starts without SDL: neither it nor any library it needs at load time names libSDL2
# (the gamepad backend loads SDL when the pads are first asked for).
# Usage: check-starts-without-sdl.sh PROGRAM
set -u
program=${1:?usage: check-starts-without-sdl.sh PROGRAM}

direct=$(readelf -d "$program") || { echo "readelf cannot read $program"; exit 1; }
if ! grep -q '(NEEDED)' <<<"$direct"; then
    echo "$program names no library it needs: not the program?"
    exit 1
fi
if grep '(NEEDED).*libSDL2' <<<"$direct"; then
    echo "$program needs SDL at start"
    exit 1
fi

tree=$(ldd "$program") || { echo "ldd cannot list what $program loads"; exit 1; }
if ! grep -q 'libQt6Core' <<<"$tree"; then
    echo "ldd lists no Qt for $program: the list is not what the loader loads"
    exit 1
fi
if grep 'libSDL2' <<<"$tree"; then
    echo "$program loads SDL at start through another library"
    exit 1
fi
echo "$program starts without SDL"
