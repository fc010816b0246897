#!/usr/bin/env bash
# Starts the local stand-in of the web service and the program against it.
#   tools/run-demo.sh [build folder]
# The service stays up while any copy of the program that uses it runs: after a change of language or
# theme the program starts a new copy of itself, detached, and the first one ends. It stops once the
# last copy has ended. ZQ_DEMO_PROGRAM names a program to start in zoqari's place (the tests use it).
set -euo pipefail
build=${1:-build}
standin="$build/tools/standin/zq-standin"
demo="$build/tools/demo-emulator/zq-demo-emulator"
program=${ZQ_DEMO_PROGRAM:-$build/src/zoqari}
# Seconds between two looks for a copy of the program once the one started here has ended.
poll=0.5

[[ -x $program ]] || { echo "no program at $program: build it first" >&2; exit 1; }

args=()
[[ -x $demo ]] && args+=(--emulator "$demo")
out=$(mktemp)
"$standin" "${args[@]}" >"$out" &
standin_pid=$!
stop_service() {
  kill "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  rm -f "$out"
}
trap stop_service EXIT
# A signal that ends the script (Ctrl-C, kill) ends it through its exit, which stops the service.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

url=
# Up to 30 s for the service to say its address (it reads the demo installers first).
for _ in $(seq 300); do
  url=$(head -n 1 "$out" | grep -Eo 'http://[^ ]+' || true)
  [[ -n $url ]] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $url ]] || { echo "the stand-in service did not start" >&2; exit 1; }
echo "stand-in service at $url"

export ZQ_UPDATE_HOST=$url ZQ_STORE_HOST=$url ZQ_API_HOST=$url ZQ_IMAGE_HOST=$url
export ZQ_FAQ_URL=$url/faq ZQ_SITE_URL=$url/

# Whether a process runs the program: its executable is the program, or, for a script, its
# interpreter runs the program (a path relative to the process's folder).
runs_program() {
  local dir=$1 arg
  [[ $dir/exe -ef $program ]] && return 0
  local -a argv=()
  mapfile -d '' -n 3 argv 2>/dev/null <"$dir/cmdline" || return 1
  for arg in "${argv[@]:1}"; do
    [[ $arg == /* ]] || arg=$dir/cwd/$arg
    [[ $arg -ef $program ]] && return 0
  done
  return 1
}

# Whether a copy of the program that uses this service runs: a copy started by another copy has the
# service's address in the environment it inherited. Copies of the program elsewhere do not count.
copy_running() {
  local dir
  for dir in /proc/[0-9]*; do
    [[ ${dir#/proc/} == "$$" ]] && continue
    runs_program "$dir" || continue
    grep -qzx -F "ZQ_API_HOST=$url" "$dir/environ" 2>/dev/null && return 0
  done
  return 1
}

code=0
"$program" || code=$?
# The copy that restarts the program starts the new one before it ends (Qt's detached start returns
# once the new program runs), so a restart leaves no moment without a copy.
while copy_running; do sleep "$poll"; done
exit "$code"
