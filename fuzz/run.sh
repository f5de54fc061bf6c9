#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS each (default
# 60) on a copy of its seed corpus; the committed corpus is not changed.
#
#   fuzz/run.sh [SECONDS] [TARGET...]      e.g. fuzz/run.sh 3600 plc_bytes
#
# Fails when a target crashes, hangs (an input running over 10 s), reports a
# sanitizer error or finds a broken check (guard bytes, value buffer, result
# codes).  The failing input is kept under the printed work directory; replay
# it with build-fuzz/fuzz_<target> <file>.  Set FUZZ_KEEP_CORPUS=DIR to keep
# the grown corpora in DIR/<target>.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

build_targets=()
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
echo "=== building ${build_targets[*]} (preset fuzz)"
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j 2 --target "${build_targets[@]}" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/vurev-fuzz.XXXXXX")
failed=0
summary=()
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz_$target
  corpus=$work/corpus/$target
  mkdir -p "$corpus" "$work/artifacts" "$work/tmp"
  if [[ -d fuzz/corpus/$target ]]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
  log=$work/$target.log
  echo "=== fuzz_$target for ${seconds} s"
  TMPDIR=$work/tmp "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-" "$corpus" >"$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sb "$corpus" | cut -f1)
  if ((status != 0)) ||
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|FUZZ CHECK FAILED' "$log"; then
    failed=1
    result=FAILED
    echo "--- fuzz_$target failed (exit $status); end of its log:"
    tail -n 40 "$log"
    ls "$work/artifacts/$target-"* 2>/dev/null | sed 's/^/--- input kept: /'
  else
    result=ok
  fi
  summary+=("$(printf '%-14s %-6s %12s executions   corpus %5s files %9s bytes' \
    "$target" "$result" "${executions:-?}" "$files" "$bytes")")
  if [[ -n ${FUZZ_KEEP_CORPUS:-} ]]; then
    mkdir -p "$FUZZ_KEEP_CORPUS/$target"
    cp -r "$corpus/." "$FUZZ_KEEP_CORPUS/$target/"
  fi
done

echo "=== fuzzing summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
if ((failed)); then
  echo "work directory kept: $work"
  exit 1
fi
rm -rf "$work"
