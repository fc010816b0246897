#!/usr/bin/env bash
# Builds the screenshot maker and draws the program's windows at 1080 and 1440 px wide, light and
# dark, in Chinese and English, into docs/screenshots under an X server of their own (Xvfb) with a
# window manager without a compositor (openbox), so what the files show is what a plain desktop
# shows; each dialog is drawn over the main window as the program opens it (pngquant, when present,
# makes the files smaller).
#   tools/screenshots.sh [build folder]     (default: build)
# ZQ_SHOT_SCENES=<regular expression> redraws only the scenes whose names match (the others' pictures
# stay as they are).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target zq-screenshots -j "$(nproc)"
mkdir -p docs/screenshots
# Drawn afresh: a window no longer drawn leaves no picture behind.
[ -n "${ZQ_SHOT_SCENES:-}" ] || rm -f docs/screenshots/*.png
# A window manager without a compositor (openbox), as on a plain desktop: dialogs and popups are
# drawn by the X server as they stand, with nothing blending them.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 1
    "$1" docs/screenshots
    rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $rc' shots "$build/tools/screenshots/zq-screenshots"
# Fewer colours where a picture keeps its look, so the folder stays small.
if command -v pngquant >/dev/null; then
    for f in docs/screenshots/*.png; do pngquant --force --skip-if-larger --quality 80-100 --output "$f" "$f" || true; done
fi
