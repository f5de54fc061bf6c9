#!/usr/bin/env bash
# Runs the Windows host tests (vurev_wine_tests.exe) under Wine.
#
#   tests/windows/run_wine_tests.sh WIN_BUILD_DIR SIM_PROGRAM [TEST_FILTER]
#
# WIN_BUILD_DIR holds VUREV.dll, ZUNTAK.dll and vurev_wine_tests.exe from the
# MinGW cross build; SIM_PROGRAM is the native PLC simulator (vurev-sim).
# The script keeps a 32-bit Wine prefix in WIN_BUILD_DIR/wineprefix, maps
#   COM5  -> the simulator's pseudo-terminal
#   COM12 -> a pseudo-terminal where nobody answers (tests/windows/silent_line.py)
# runs the program in a scratch directory with a time bound, and succeeds
# only when the program ran to its summary line with no failure.  When the
# cross build has vurev.exe, a few runs of it against the simulator follow.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 WIN_BUILD_DIR SIM_PROGRAM [TEST_FILTER]" >&2
  exit 2
fi
win_build=$(cd "$1" && pwd)
sim_program=$2
filter=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
test_program=$win_build/vurev_wine_tests.exe
time_limit=${VUREV_WINE_TIME_LIMIT:-600}

for file in "$test_program" "$win_build/VUREV.dll" "$win_build/ZUNTAK.dll"; do
  [[ -f $file ]] || { echo "missing $file" >&2; exit 1; }
done
[[ -x $sim_program ]] || { echo "missing simulator $sim_program" >&2; exit 1; }

export WINEARCH=win32
export WINEPREFIX=${VUREV_WINEPREFIX:-$win_build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: the prefix is for console programs only, and no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

scratch=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 300 wineboot --init >"$scratch/wineboot.log" 2>&1 || {
    cat "$scratch/wineboot.log" >&2
    echo "wineboot failed" >&2
    exit 1
  }
fi

# Only the ports of this run: Wine maps com1 and others to host devices.
dosdevices=$WINEPREFIX/dosdevices
mkdir -p "$dosdevices"
find "$dosdevices" -maxdepth 1 -iname 'com*' -exec rm -f {} +

# Waits for the first line of a helper's output, the device it serves.
first_line() {
  local file=$1 pid=$2 line=""
  for _ in $(seq 100); do
    line=$(head -n 1 "$file" 2>/dev/null || true)
    [[ -n $line ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s' "$line"
}

# The PLC: groups up to 500 (so group 999 is an operand it lacks), stopped,
# and the presets that TestPresetValues in the program expects.
"$sim_program" --link "$dosdevices/com5" --maxgroup 500 --run STOPPED \
  --set KW1,5=-1234 --set KD2,3=123456 --set MD123,7=-70000 --set E2,3=1 --set S1,7=1 \
  >"$scratch/sim.out" 2>"$scratch/sim.err" &
pids+=($!)
for _ in $(seq 100); do
  [[ -e $dosdevices/com5 ]] && break
  sleep 0.1
done
if [[ ! -e $dosdevices/com5 ]]; then
  echo "the simulator did not come up:" >&2
  cat "$scratch/sim.out" "$scratch/sim.err" >&2
  exit 1
fi

python3 "$here/silent_line.py" >"$scratch/silent.out" &
pids+=($!)
silent=$(first_line "$scratch/silent.out" "${pids[-1]}")
if [[ ! -c $silent ]]; then
  echo "no silent line: '$silent'" >&2
  exit 1
fi
ln -s "$silent" "$dosdevices/com12"

echo "COM5 -> $(readlink "$dosdevices/com5"), COM12 -> $silent"
arguments=(--plc-port COM5 --silent-port COM12)
[[ -n $filter ]] && arguments+=(--filter "$filter")

set +e
(cd "$scratch" && timeout "$time_limit" wine "$test_program" "${arguments[@]}") \
  2>"$scratch/wine.err" | tee "$scratch/tests.out"
status=${PIPESTATUS[0]}
set -e

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$scratch/tests.out" | tail -n 1 || true)
if [[ -z $summary ]]; then
  echo "the Windows test program did not run to its end (status $status)" >&2
  echo "(a Wine without 32-bit support exits without running a 32-bit program)" >&2
  tail -n 20 "$scratch/wine.err" >&2
  exit 1
fi
if [[ $summary != *" 0 failed"* || $status -ne 0 ]]; then
  echo "Windows tests failed: $summary (status $status)" >&2
  echo "simulator said:" >&2
  tail -n 20 "$scratch/sim.err" >&2
  exit 1
fi
echo "Windows tests: $summary"

[[ -f $win_build/vurev.exe ]] || exit 0

# The vurev command as a user runs it: status, output and messages.
tool_passed=0
tool_failed=0
tool() {
  local expected_status=$1 expected_text=$2 status=0
  shift 2
  (cd "$scratch" && timeout 60 wine "$win_build/vurev.exe" "$@") \
    >"$scratch/tool.out" 2>"$scratch/tool.err" || status=$?
  if [[ $status -eq $expected_status ]] && grep -qF -- "$expected_text" "$scratch/tool.out" "$scratch/tool.err"; then
    tool_passed=$((tool_passed + 1))
  else
    tool_failed=$((tool_failed + 1))
    echo "vurev.exe $* exited $status (expected $expected_status, and '$expected_text'):" >&2
    cat "$scratch/tool.out" "$scratch/tool.err" >&2
  fi
}
tool 0 "ABB Procontic CS 31" info
tool 0 "-1234" read --port COM5 WKW00105
tool 0 "ok" write --port COM5 WKW00107=321
tool 0 "321" read --port COM5 --timeout 0.5 WKW00107
tool 0 "STOPPED" status --port COM5
tool 2 "VUREV> ReceiveEcho() Read failure" read --verbose --port COM12 --timeout 0.1 WKW00105
tool 69 "--port COMn" read WKW00105
echo "vurev.exe: $tool_passed passed, $tool_failed failed"
((tool_failed == 0))
