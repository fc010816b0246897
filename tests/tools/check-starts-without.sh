#!/bin/bash
# The program starts without the libraries it loads only when it first needs them: neither it nor any
# library it needs at load time names them (SDL for the gamepads, libcurl for the downloads, libarchive for the archives).
# Usage: check-starts-without.sh PROGRAM LIBRARY...   (LIBRARY: a name's start, as libSDL2)
set -u
program=${1:?usage: check-starts-without.sh PROGRAM LIBRARY...}
shift
(($# > 0)) || { echo "usage: check-starts-without.sh PROGRAM LIBRARY..."; exit 1; }

direct=$(readelf -d "$program") || { echo "readelf cannot read $program"; exit 1; }
if ! grep -q '(NEEDED)' <<<"$direct"; then
    echo "$program names no library it needs: not the program?"
    exit 1
fi
tree=$(ldd "$program") || { echo "ldd cannot list what $program loads"; exit 1; }
if ! grep -q 'libQt6Core' <<<"$tree"; then
    echo "ldd lists no Qt for $program: the list is not what the loader loads"
    exit 1
fi

for library in "$@"; do
    if grep "(NEEDED).*\[$library" <<<"$direct"; then
        echo "$program needs $library at start"
        exit 1
    fi
    if grep "^[[:space:]]*$library" <<<"$tree"; then
        echo "$program loads $library at start through another library"
        exit 1
    fi
    echo "$program starts without $library"
done
