#!/usr/bin/env bash
# run-demo.sh keeps the stand-in service up while any copy of the program runs, also the copy the
# program starts by itself when it restarts (after a change of language or theme: the new copy is
# started detached and runs before the first one ends), and stops it once the last copy has ended.
# A script plays the program. The stand-in serves without the demo installer here, and says so.
# Usage: run-demo-test.sh RUN_DEMO BUILD_FOLDER
set -euo pipefail
run_demo=${1:?usage: run-demo-test.sh RUN_DEMO BUILD_FOLDER}
build=${2:?usage: run-demo-test.sh RUN_DEMO BUILD_FOLDER}

work=$(mktemp -d)
demo_pid=
cleanup() {
  local pid
  # The program's copies, each only while it still runs the program (its pid is not reused).
  for pid in $(cat "$work/first.pid" "$work/second.pid" 2>/dev/null); do
    grep -qF "$work/program" "/proc/$pid/cmdline" 2>/dev/null && kill "$pid" 2>/dev/null
  done
  [[ -n $demo_pid ]] && kill "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- run-demo.sh's error output:"
  cat "$work/demo.err" 2>/dev/null || true
  exit 1
}

# Polls (every 0.1 s) until the command succeeds; false after `bound` seconds.
within() {
  local bound=$1 i
  shift
  for ((i = 0; i < bound * 10; ++i)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
exists() { [[ -e $1 ]]; }
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# Whether the service at host:port answers a request for the component list.
answers() {
  local reply
  { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null || return 1
  printf 'GET /index/index/modules/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  IFS= read -r -t 30 reply <&3 || reply=
  exec 3<&-
  [[ $reply == "HTTP/1.1 200"* ]]
}

# The program: the first copy notes the service's address and its pid, starts a second copy of itself
# in a session of its own and ends once that one runs; the second copy waits until the test lets it
# end, then says whether the service still answers.
cat >"$work/program" <<EOF
#!/usr/bin/env bash
set -u
work='$work'
$(declare -f answers within exists)
EOF
cat >>"$work/program" <<'EOF'
if [[ ${1:-} != second ]]; then
  echo "$ZQ_API_HOST" >"$work/url"
  echo $$ >"$work/first.pid"
  setsid "$0" second </dev/null >/dev/null 2>&1 &
  within 60 exists "$work/second.pid"
  exit 0
fi
echo $$ >"$work/second.pid.new" && mv "$work/second.pid.new" "$work/second.pid"
within 120 exists "$work/release" || exit 1
if answers "${ZQ_API_HOST##*:}"; then echo yes; else echo no; fi >"$work/second.served"
EOF
chmod +x "$work/program"

mkdir -p "$work/home" "$work/no-installers"
HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache \
  ZQ_DEMO_PROGRAM=$work/program ZQ_STANDIN_INSTALLERS=$work/no-installers \
  bash "$run_demo" "$build" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

within 60 exists "$work/second.pid" || fail "the program's first copy did not start its second"
url=$(cat "$work/url")
port=${url##*:}
first=$(cat "$work/first.pid")
second=$(cat "$work/second.pid")
within 60 gone "$first" || fail "the first copy did not end"
alive "$second" || fail "the second copy ended early"
answers "$port" || fail "the service stopped when the first copy ended, while the second still runs"
alive "$demo_pid" || fail "run-demo.sh ended while the second copy runs"

touch "$work/release"
within 60 gone "$second" || fail "the second copy did not end"
[[ $(cat "$work/second.served" 2>/dev/null) == yes ]] || fail "the second copy found no service"
within 60 gone "$demo_pid" || fail "run-demo.sh still runs after the last copy ended"
wait "$demo_pid" || fail "run-demo.sh ended with $?"
demo_pid=
! answers "$port" || fail "the service still answers after the last copy ended"
grep -q "stand-in service at $url" "$work/demo.out" || fail "run-demo.sh did not name the service"
grep -q "no 32-bit demo installer" "$work/demo.err" ||
  fail "the stand-in did not say that it serves no demo installer"
echo "the service stayed up across the restart and stopped after the last copy"
