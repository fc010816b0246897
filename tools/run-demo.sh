#!/usr/bin/env bash
# Starts the local stand-in of the web service and the program against it.
set -euo pipefail
build=${1:-build}
standin="$build/tools/standin/zq-standin"
demo="$build/tools/demo-emulator/zq-demo-emulator"

args=()
[[ -x $demo ]] && args+=(--emulator "$demo")
out=$(mktemp)
"$standin" "${args[@]}" >"$out" &
standin_pid=$!
trap 'kill "$standin_pid" 2>/dev/null || true; rm -f "$out"' EXIT

url=
for _ in $(seq 100); do
  url=$(head -n 1 "$out" | grep -Eo 'http://[^ ]+' || true)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || { echo "the stand-in service did not start" >&2; exit 1; }
echo "stand-in service at $url"

export ZQ_UPDATE_HOST=$url ZQ_STORE_HOST=$url ZQ_API_HOST=$url ZQ_IMAGE_HOST=$url
export ZQ_FAQ_URL=$url/faq ZQ_SITE_URL=$url/
"$build/src/zoqari"
