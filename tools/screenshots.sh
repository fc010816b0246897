#!/usr/bin/env bash
# Builds the screenshot maker and draws the program's windows, light and dark, in Chinese and English,
# into docs/screenshots under an X server of their own (Xvfb), so what the files show is what a desktop
# shows; each dialog is drawn over the main window as the program opens it.
#   tools/screenshots.sh [build folder]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target zq-screenshots -j "$(nproc)"
mkdir -p docs/screenshots
# Drawn afresh: a window no longer drawn leaves no picture behind.
rm -f docs/screenshots/*.png
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build/tools/screenshots/zq-screenshots" docs/screenshots
