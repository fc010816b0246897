#!/usr/bin/env bash
# Checks that the includes of src/ follow the layer order of docs/ARCHITECTURE.md: a file may include
# files of its own folder and of folders below it, never of a folder above. Operating-system headers
# appear only in src/platform. Inside a folder the includes go one way: a file and the files of its
# name (A.h, A.cpp) include another's (B.h), and B's never include A's, also through others of the
# folder; a circle is named. Prints each offending include and exits 1 when there is one.
#
#   tools/check-layers.sh [source-root]     (default: the src folder next to this script)
set -u

root="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
if [ ! -d "$root" ]; then
    echo "check-layers: no source folder $root" >&2
    exit 2
fi

# Folders from the ground up. A folder not listed here is an error, so a new folder gets its place.
# Folders on one line are siblings of one layer: each may include the layers below, never another
# of its line (the pages know nothing of each other).
layers=(
    "base"            # strings, files, settings, logging, hashes, the process-wide paths
    "platform"        # interfaces of what the operating system gives
    "platform/linux"  # their Linux implementations
    "system"          # device id, hardware and process helpers over the platform
    "records"         # the web service's records and the emulator types
    "db"              # the local library
    "webapi"          # the web-service client
    "emulator"        # emulator classes and the launch sequence
    "download"        # the download manager, transfers, archives, runtime components
    "picturecache"    # pictures fetched for the widgets
    "app"             # start-up and shutdown, reports, migration, theme and translator
    "widgets"         # small widgets
    "dialogs"         # the dialog base and the message, input and tip dialogs
    "ui"              # what the program's resources and translations need of the UI
    "ui/common"       # what every page shares: the signal hub, the window's get and start entry
    "ui/gameitem"     # game tiles, the get/start button, the details dialogs
    "ui/download"     # one row of the downloads page
    # the pages and the user panel's dialogs
    "ui/featured ui/classify ui/mygame ui/downloadmgr ui/paneldialogs ui/setting"
    "ui/mainwindow"   # the window that holds the pages
    "main"            # the program
)
declare -A layer_rank
for i in "${!layers[@]}"; do
    for l in ${layers[$i]}; do
        layer_rank[$l]=$i
    done
done

# Includes forbidden although the layers allow them: "from-file -> included-file".
forbidden=(
    # Inside the emulator folder the launch sequence calls the emulator classes, never the reverse:
    # the classes use only EmulatorUtil's folder and argument helpers.
    "emulator/EmulatorUtil.h -> emulator/Emulator.h"
    "emulator/EmulatorUtil.cpp -> emulator/Emulator.h"
)

# Sets RANK to the layer of a folder and HOME_FOLDER to the listed folder it belongs to (the longest
# listed prefix); RANK is -1 when it has none.
declare -A rank_cache home_cache
rank_of() {
    local folder="$1" best=-1 best_len=0 best_home="" l
    if [ -n "${rank_cache[$folder]+x}" ]; then
        RANK=${rank_cache[$folder]}
        HOME_FOLDER=${home_cache[$folder]}
        return
    fi
    for l in "${!layer_rank[@]}"; do
        if [ "$folder" = "$l" ] || [[ "$folder" == "$l"/* ]]; then
            if [ ${#l} -gt $best_len ]; then
                best=${layer_rank[$l]}
                best_len=${#l}
                best_home=$l
            fi
        fi
    done
    rank_cache[$folder]=$best
    home_cache[$folder]=$best_home
    RANK=$best
    HOME_FOLDER=$best_home
}

# "A B" for each file of name A in a folder that includes the header of another name B there (the
# folder in front of both), for the circle check at the end.
unit_edges=""

failures=0
report() {
    echo "$1"
    failures=$((failures + 1))
}

cd "$root" || exit 2
while IFS= read -r -d '' file; do
    file=${file#./}
    dir=${file%/*}
    [ "$dir" = "$file" ] && dir=.
    rank_of "$dir"
    own=$RANK
    own_home=$HOME_FOLDER
    if [ "$own" -lt 0 ]; then
        report "$file: folder $dir has no layer (add it to tools/check-layers.sh and docs/ARCHITECTURE.md)"
        continue
    fi
    line_no=0
    # "|| [ -n ... ]" reads a last line that has no newline too.
    while IFS= read -r line || [ -n "$line" ]; do
        line_no=$((line_no + 1))
        inc=""
        if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            inc="${BASH_REMATCH[1]}"
        elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]] && [ -f "${BASH_REMATCH[1]}" ]; then
            # src/ is an include folder, so <app/X.h> compiles; the program's own headers are
            # included in quotes, and the layers hold whichever form is used.
            inc="${BASH_REMATCH[1]}"
            report "$file:$line_no: includes the program's own $inc in angle brackets (use quotes)"
        fi
        if [ -n "$inc" ]; then
            if [ -f "$inc" ]; then
                target="$inc"
            elif [ -f "$dir/$inc" ]; then
                target=$(realpath -m --relative-to=. "$dir/$inc")
            else
                continue  # generated (ui_*.h, moc) or outside src
            fi
            tdir=${target%/*}
            [ "$tdir" = "$target" ] && tdir=.
            rank_of "$tdir"
            theirs=$RANK
            if [ "$theirs" -gt "$own" ]; then
                report "$file:$line_no: includes $target, a layer above ($dir -> $tdir)"
            elif [ "$theirs" -eq "$own" ] && [ "$HOME_FOLDER" != "$own_home" ]; then
                report "$file:$line_no: includes $target, a sibling of its layer ($dir -> $tdir)"
            fi
            if [ "$tdir" = "$dir" ]; then
                own_unit="${file%.*}"
                their_unit="${target%.*}"
                [ "$own_unit" != "$their_unit" ] && unit_edges+="$own_unit $their_unit"$'\n'
            fi
            for rule in "${forbidden[@]}"; do
                if [ "$rule" = "$file -> $target" ]; then
                    report "$file:$line_no: includes $target, against the direction inside $dir"
                fi
            done
        elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(unistd\.h|sys/|X11/|SDL|fcntl\.h|signal\.h|pthread\.h|dlfcn\.h|windows\.h|poll\.h|pwd\.h|spawn\.h|dirent\.h) ]]; then
            if [[ "$dir" != platform && "$dir" != platform/* ]]; then
                report "$file:$line_no: operating-system header <${BASH_REMATCH[1]}...> outside src/platform"
            fi
        fi
    done <"$file"
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# A circle inside a folder: tsort names the files of each loop it finds (one loop at a time, so a
# second appears once the first is gone).
if [ -n "$unit_edges" ]; then
    while IFS= read -r loop; do
        [ -n "$loop" ] && report "includes go round in a circle inside a folder: $loop"
    done < <(printf '%s' "$unit_edges" | tsort 2>&1 >/dev/null |
        awk '/input contains a loop/ { if (line != "") print line; line = ""; next }
             /^tsort: / { sub(/^tsort: /, ""); line = line == "" ? $0 : line " " $0 }
             END { if (line != "") print line }')
fi

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) against the layer order" >&2
    exit 1
fi
echo "check-layers: all includes follow the layer order"
