#!/usr/bin/env bash
# Renders the program's mark from src/ui/resources/icon/*.svg into the committed PNG and ICO files.
#   tools/render-logo.sh [build-dir]      (builds zq_render_logo there first; default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
cmake --build "$BUILD_DIR" --target zq_render_logo
render=$BUILD_DIR/tools/render-logo/zq_render_logo
icons=src/ui/resources/icon
QT_QPA_PLATFORM=offscreen "$render" "$icons/zoqari.svg" "$icons/zoqari.png" 128
QT_QPA_PLATFORM=offscreen "$render" "$icons/zoqari_new.svg" "$icons/zoqari_new.png" 128
QT_QPA_PLATFORM=offscreen "$render" "$icons/zoqari.svg" "$icons/zoqari.ico" 16 24 32 48 64 256
