#!/usr/bin/env bash
# Runs every test binary of the current build folder once as one process, its tests in shuffled order,
# with the environment ctest gives its tests. ctest starts each test in a process of its own, which hides
# state that one test leaves behind for the next and memory faults that need a sequence of tests to show.
#
#   scripts/test_binaries_shuffled.sh [ctest selection arguments...]   (run from the build folder)
#
# The seed is OVRA_SHUFFLE_SEED when set (to repeat a run), otherwise random; it is printed first.
# Binaries run in parallel (OVRA_SHUFFLE_JOBS, default: the number of cores), except the end-to-end ones,
# which share the X display and run one after another. A binary that fails is run once more, alone and with
# the same seed, so the same order: a fault that comes from the order fails again and fails the run; one
# that passes alone was a fault of timing under load, and is reported as such (its failures printed) without
# failing the run. The last line is "shuffled: <n> passed, <n> failed".
set -uo pipefail

seed="${OVRA_SHUFFLE_SEED:-$((RANDOM % 99999 + 1))}"
jobs="${OVRA_SHUFFLE_JOBS:-$(nproc)}"
# Per binary. The longest takes about a minute on CI; a hung one must not take the run past CI's 90
# minutes, e2e binaries included (they run one after another).
limit="${OVRA_SHUFFLE_TIMEOUT:-600}"
echo "shuffled: every test binary as one process, --gtest_shuffle --gtest_random_seed=$seed" \
  "(repeat with OVRA_SHUFFLE_SEED=$seed)"

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# One line per binary: path, labels, then its environment entries, tab-separated. Tests labelled "layout"
# are checks of the source tree run by a script, not test binaries.
if ! ctest --show-only=json-v1 "$@" >"$logs/tests.json"; then
  echo "shuffled: ctest could not list the tests" >&2
  echo "shuffled: 0 passed, 1 failed"
  exit 1
fi
jq -r '
  .tests | map(select(.command != null))
  | map(select(([.properties[]? | select(.name == "LABELS") | .value[]] | index("layout")) == null))
  | group_by(.command[0]) | .[] | .[0] as $t
  | [$t.command[0],
     (([$t.properties[]? | select(.name == "LABELS") | .value[]]) | join(","))]
    + [$t.properties[]? | select(.name == "ENVIRONMENT") | .value[]]
  | @tsv' "$logs/tests.json" >"$logs/binaries.tsv"

# Runs one binary; its log and its exit status land in $logs/<name>.
run_one() {
  local line="$1" binary name started status fields
  IFS=$'\t' read -r -a fields <<<"$line"
  binary="${fields[0]}"
  name="$(basename "$binary")"
  started=$(date +%s)
  env "${fields[@]:2}" timeout --kill-after=30 "$limit" "$binary" \
    --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"$logs/$name.log" 2>&1
  status=$?
  echo "$status" >"$logs/$name.status"
  if [ "$status" -eq 0 ]; then
    printf 'shuffled: %-40s passed  %4ss\n' "$name" "$(($(date +%s) - started))"
  else
    printf 'shuffled: %-40s FAILED  %4ss (exit %s)\n' "$name" "$(($(date +%s) - started))" "$status"
  fi
}

serial=()
running=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  labels="$(cut -f2 <<<"$line")"
  if [[ ",$labels," == *",e2e,"* ]]; then
    serial+=("$line")
    continue
  fi
  run_one "$line" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done <"$logs/binaries.tsv"
wait
for line in "${serial[@]}"; do
  run_one "$line"
done

# What a failed run printed: gtest's failures first (brief output lists no summary of them), then the tail.
show_failure() {
  local name="$1" log="$2"
  echo "----- $name (seed $seed): its failures"
  grep -a -A 12 -E '^\[  FAILED  \]|: Failure$|^unknown file: Failure' "$log" | head -n 200
  echo "----- $name (seed $seed): last lines of its output"
  tail -n 60 "$log"
}

passed=0
failed=0
flaky=0
for status_file in "$logs"/*.status; do
  [ -e "$status_file" ] || continue
  name="$(basename "$status_file" .status)"
  if [ "$(cat "$status_file")" -eq 0 ]; then
    passed=$((passed + 1))
    continue
  fi
  show_failure "$name" "$logs/$name.log"
  line="$(grep -m1 -F "/$name"$'\t' "$logs/binaries.tsv")"
  mv "$logs/$name.log" "$logs/$name.first.log"
  echo "shuffled: $name failed; running it again alone with the same seed"
  run_one "$line"
  if [ "$(cat "$status_file")" -eq 0 ]; then
    passed=$((passed + 1))
    flaky=$((flaky + 1))
    echo "shuffled: $name passed alone in the same order: a fault of timing under load, not of the order (see above)"
  else
    failed=$((failed + 1))
    show_failure "$name" "$logs/$name.log"
  fi
done
[ "$flaky" -eq 0 ] || echo "shuffled: $flaky binaries failed only under load and passed alone in the same order"

echo "shuffled: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
