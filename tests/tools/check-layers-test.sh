#!/usr/bin/env bash
# The layer check against small trees: a correct tree passes, and each kind of wrong include fails
# with a line that names the file and the include.
set -u
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <name> <file>=<line>... : a tree of one-line files
tree() {
    local dir="$work/$1"
    shift
    mkdir -p "$dir"
    for entry in "$@"; do
        mkdir -p "$dir/$(dirname "${entry%%=*}")"
        printf '%s\n' "${entry#*=}" >>"$dir/${entry%%=*}"
    done
    echo "$dir"
}

# expect <tree> <exit code> <text the output must hold, or "">
expect() {
    local out rc
    out=$("$check" "$1" 2>&1)
    rc=$?
    if [ "$rc" -ne "$2" ] || { [ -n "$3" ] && [[ "$out" != *"$3"* ]]; }; then
        echo "FAIL on $1: exit $rc (wanted $2), output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

good=$(tree good 'base/A.h=#pragma once' 'db/B.h=#include "base/A.h"' \
    'db/B.cpp=#include "B.h"' 'ui/page/P.cpp=#include "db/B.h"' 'platform/linux/X.cpp=#include <unistd.h>')
expect "$good" 0 ""

up=$(tree up 'db/B.h=#pragma once' 'base/A.h=#include "db/B.h"')
expect "$up" 1 "base/A.h:1: includes db/B.h, a layer above (base -> db)"

relative=$(tree relative 'webapi/N.h=#pragma once' 'records/R.cpp=#include "../webapi/N.h"')
expect "$relative" 1 "records/R.cpp:1: includes webapi/N.h, a layer above"

os=$(tree os 'base/F.cpp=#include <sys/stat.h>')
expect "$os" 1 "base/F.cpp:1: operating-system header"

direction=$(tree direction 'emulator/Emulator.h=#pragma once' 'emulator/EmulatorUtil.cpp=#include "emulator/Emulator.h"')
expect "$direction" 1 "against the direction inside emulator"

sibling=$(tree sibling 'ui/featured/F.h=#pragma once' 'ui/mygame/M.cpp=#include "ui/featured/F.h"')
expect "$sibling" 1 "ui/mygame/M.cpp:1: includes ui/featured/F.h, a sibling of its layer (ui/mygame -> ui/featured)"

# src/ is an include folder, so an angle-bracket include of the program's own header compiles: it is
# named, and the layers still hold for it.
angle=$(tree angle 'app/Z.h=#pragma once' 'base/A.cpp=#include <app/Z.h>')
expect "$angle" 1 "base/A.cpp:1: includes app/Z.h, a layer above (base -> app)"
expect "$angle" 1 "base/A.cpp:1: includes the program's own app/Z.h in angle brackets"
angleok=$(tree angleok 'base/A.h=#pragma once' 'db/B.cpp=#include <base/A.h>')
expect "$angleok" 1 "db/B.cpp:1: includes the program's own base/A.h in angle brackets"

# The last line of a file need not end in a newline.
lastline=$(tree lastline 'db/B.h=#pragma once' 'base/A.cpp=#pragma once')
printf '#include "db/B.h"' >>"$lastline/base/A.cpp"
expect "$lastline" 1 "base/A.cpp:2: includes db/B.h, a layer above (base -> db)"

# Inside a folder the includes go one way: a circle, direct or through a third file, is named; a
# file including its own header, and one-way includes, are not.
circle=$(tree circle 'download/M.h=#pragma once' 'download/M.cpp=#include "download/B.h"' \
    'download/B.h=#pragma once' 'download/B.cpp=#include "download/M.h"')
expect "$circle" 1 "includes go round in a circle inside a folder: "
expect "$circle" 1 "download/B"
expect "$circle" 1 "download/M"
three=$(tree three 'ui/common/A.h=#pragma once' 'ui/common/A.cpp=#include "B.h"' \
    'ui/common/B.h=#include "ui/common/C.h"' 'ui/common/C.h=#pragma once' 'ui/common/C.cpp=#include "ui/common/A.h"')
expect "$three" 1 "includes go round in a circle inside a folder: ui/common/A ui/common/B ui/common/C"
oneway=$(tree oneway 'db/A.h=#pragma once' 'db/A.cpp=#include "db/A.h"' 'db/B.cpp=#include "db/A.h"' \
    'db/B.h=#pragma once' 'db/C.cpp=#include "db/B.h"' 'db/C.cpp=#include "db/A.h"')
expect "$oneway" 0 ""

unknown=$(tree unknown 'gadgets/G.h=#pragma once')
expect "$unknown" 1 "folder gadgets has no layer"

[ "$failures" -eq 0 ] && echo "check-layers: all cases passed"
exit $((failures > 0))
