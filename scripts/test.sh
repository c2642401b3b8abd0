#!/usr/bin/env bash
# Runs every suite: the native tests under AddressSanitizer + UBSan, the
# fuzz targets over their seed corpora, the threaded code under
# ThreadSanitizer, and the Windows tests under Wine.
# Ends with one line "N passed, N failed" and exits non-zero on any failure.
#
# The four trees keep the cores busy: the two large builds run first, then
# the Windows suites (whose programs spend much of their time waiting) run
# beside the native suites and the fuzz and ThreadSanitizer trees, which run
# at a lower priority so that the Windows tests keep the time they need.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Parallel jobs: the machine's cores, fewer when memory is short (a compile
# under the sanitizers takes up to about 1.5 GiB).
jobs="$(nproc)"
available_kib="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
memory_jobs=$(( available_kib / (1536 * 1024) ))
if [ "$memory_jobs" -lt 1 ]; then memory_jobs=1; fi
if [ "$memory_jobs" -lt "$jobs" ]; then jobs="$memory_jobs"; fi

results="$root/build/test-results"
mkdir -p "$results"
rm -f "$results"/*
run_started="$(date +%s)"

# Runs one stage and records how long it took ("time: STAGE N s").
stage() {
  local name="$1"; shift
  local started status
  started="$(date +%s)"
  "$@"
  status=$?
  local seconds=$(( $(date +%s) - started ))
  printf 'time: %-34s %5d s\n' "$name" "$seconds" >> "$results/times"
  echo "time: $name $seconds s" >&2
  return $status
}

stage "set-up" "$root/scripts/setup.sh" || { echo "0 passed, 1 failed"; exit 1; }

# Boots the Wine prefix while the native tree builds (it needs no build output).
mkdir -p build/windows
"$root/scripts/testenv.sh" prepare build/windows >"$results/prefix-boot.log" 2>&1 &
prefix_boot=$!

build_tree() {  # preset [extra configure arguments...]
  local preset="$1"; shift
  cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs"
}
build_failed() {
  echo "test: $1 failed to build" >&2
  echo "$1" >> "$results/build-failures"
}

# --- Native, under the sanitizers.
native_built=0
if stage "native build" build_tree native; then native_built=1; else build_failed native; fi

# --- Windows. The build trusts this tree's test release key and reaches the
# release fixture on 127.0.0.1.
windows_built=0
if release_settings="$("$root/scripts/release-test-material.sh" build/windows --cmake-args)" &&
   # shellcheck disable=SC2086
   stage "windows build" build_tree windows $release_settings; then
  windows_built=1
else
  build_failed windows
fi

# The failure lines of every failed test in a ctest log written with
# --output-on-failure, so a run's own output says why a test failed.
failure_details() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*(\*\*\*Failed|Timeout|\*\*\*Exception)/ { inside = 1; shown = 0; print; next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: |^ +Start +[0-9]+: / { inside = 0 }
    inside && /Failure|not ok|[Ee]rror|Expected|Which is|[Aa]ctual|expected|Value of|timed out|did not/ { after = 4 }
    inside && after > 0 && shown < 60 { print "  " $0; after--; shown++ }
  ' "$1"
}

native_suites() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/native -j "$jobs" --output-on-failure --timeout 300 \
      --output-junit "$root/build/native/junit.xml" >"$root/build/native/ctest.log" 2>&1
  tail -n 3 "$root/build/native/ctest.log"
  grep -A30 -E "^(The following tests FAILED|[0-9]+% tests passed)" "$root/build/native/ctest.log" | grep -E "Failed|\*\*\*" | head -40
  failure_details "$root/build/native/ctest.log"
  echo "$root/build/native/junit.xml" >> "$results/reports"
}

fuzz_tree() {
  if stage "fuzz build" build_tree fuzz; then
    stage "fuzz corpora" ctest --test-dir build/fuzz -j "$jobs" --output-on-failure --timeout 300 \
      --output-junit "$root/build/fuzz/junit.xml" >"$root/build/fuzz/ctest.log" 2>&1
    tail -n 3 "$root/build/fuzz/ctest.log"
    echo "$root/build/fuzz/junit.xml" >> "$results/reports"
  else
    build_failed fuzz
  fi
}

tsan_tree() {
  local tsan_tests=(pluginhost_runs_tests shell_process_lines_tests core_update_tests)
  if cmake --preset native-tsan >/dev/null &&
     stage "thread sanitizer build" cmake --build --preset native-tsan -j "$jobs" --target "${tsan_tests[@]}"; then
    local test
    for test in "${tsan_tests[@]}"; do
      TSAN_OPTIONS=halt_on_error=1 "$root/build/native-tsan/tests/$test" \
        --gtest_output="xml:$root/build/native-tsan/$test.xml" >"$root/build/native-tsan/$test.log" 2>&1 ||
        tail -n 30 "$root/build/native-tsan/$test.log"
      echo "$root/build/native-tsan/$test.xml" >> "$results/reports"
    done
  else
    build_failed native-tsan
  fi
}

# The native suites and the other two trees, at a lower priority, beside the
# Windows suites.
background_work() {
  if [ "$native_built" -eq 1 ]; then stage "native suites" native_suites; fi
  fuzz_tree
  stage "thread sanitizer tree" tsan_tree
}
nice -n 10 bash -c "$(declare -f stage build_tree build_failed failure_details native_suites fuzz_tree tsan_tree background_work)
  root='$root' results='$results' jobs='$jobs' native_built='$native_built'
  background_work" >"$results/background.log" 2>&1 &
background=$!

windows_suites() {
  wait "$prefix_boot" || true
  # A Wine command can fail while a fresh prefix boots under load; booting again mends it.
  "$root/scripts/testenv.sh" prepare build/windows || "$root/scripts/testenv.sh" prepare build/windows
  eval "$("$root/scripts/testenv.sh" start build/windows)"
  trap '"$root/scripts/testenv.sh" stop build/windows' EXIT
  # Tests that need a screen of their own run in the screen lanes.
  local lanes=(--resource-spec-file "$VELL_TESTENV_DIR/lanes.json")
  ctest --test-dir build/windows -j "$jobs" "${lanes[@]}" --output-on-failure --timeout 300 \
    --output-junit "$root/build/windows/junit.xml" >"$root/build/windows/ctest.log" 2>&1
  tail -n 3 "$root/build/windows/ctest.log"
  grep -E "\*\*\*Failed|\(Failed\)|Timeout" "$root/build/windows/ctest.log" | head -40
  failure_details "$root/build/windows/ctest.log"
  # A Wine program can fail to start under heavy load; failures get one more
  # run, and what passes then is reported by name.
  if grep -q "tests failed out of" "$root/build/windows/ctest.log" && ! grep -q " 0 tests failed out of" "$root/build/windows/ctest.log"; then
    ctest --test-dir build/windows "${lanes[@]}" --rerun-failed --output-on-failure --timeout 300 \
      --output-junit "$root/build/windows/junit-rerun.xml" >"$root/build/windows/ctest-rerun.log" 2>&1
    grep -E "Test +#[0-9]+: .* Passed" "$root/build/windows/ctest-rerun.log" |
      sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' > "$results/second-runs"
    sed 's/^/test: passed on its second run: /' "$results/second-runs"
  fi
}
if [ "$windows_built" -eq 1 ]; then
  stage "windows suites" windows_suites
else
  wait "$prefix_boot" || true
fi

wait "$background"
cat "$results/background.log"

# --- Counts.
passed=0
failed=0
skipped=0
count_reports() {  # windows report, windows rerun report, other reports...
  python3 - "$@" <<'PY'
import sys, xml.etree.ElementTree as ET
def outcomes(path):
    result = {}
    for case in ET.parse(path).getroot().iter('testcase'):
        status = case.get('status', '')
        key = (case.get('classname'), case.get('name'))
        if case.find('skipped') is not None or status in ('notrun', 'disabled'):
            result[key] = 's'
        elif case.find('failure') is not None or case.find('error') is not None or status == 'fail':
            result[key] = 'f'
        else:
            result[key] = 'p'
    return result
counts = {'p': 0, 'f': 0, 's': 0}
windows, rerun, others = sys.argv[1], sys.argv[2], sys.argv[3:]
reports = ([windows] if windows != '-' else []) + others
for index, path in enumerate(reports):
    try:
        found = outcomes(path)
    except Exception:
        counts['f'] += 1  # a suite that wrote no report failed as a whole
        continue
    if path == windows and rerun != '-':
        # A Windows test fails only when it failed on both runs.
        try:
            for key, outcome in outcomes(rerun).items():
                if found.get(key) == 'f' and outcome == 'p':
                    found[key] = 'p'
        except Exception:
            pass
    for outcome in found.values():
        counts[outcome] += 1
print(counts['p'], counts['f'], counts['s'])
PY
}
windows_report="-"
windows_rerun="-"
if [ "$windows_built" -eq 1 ]; then
  windows_report="$root/build/windows/junit.xml"
  [ -f "$results/second-runs" ] && windows_rerun="$root/build/windows/junit-rerun.xml"
fi
mapfile -t other_reports < <(cat "$results/reports" 2>/dev/null)
read -r passed failed skipped <<<"$(count_reports "$windows_report" "$windows_rerun" "${other_reports[@]}")"
if [ -f "$results/build-failures" ]; then
  failed=$(( failed + $(wc -l < "$results/build-failures") ))
fi

# --- Tests rescued by their second run, across runs on this machine: one that
# needs the rescue twice in ten runs is a fault to mend, not a rerun to accept.
history="${XDG_CACHE_HOME:-$HOME/.cache}/vell-browser/second-runs.log"
mkdir -p "$(dirname "$history")"
{ printf '%s ' "$(date -u +%Y-%m-%dT%H:%M:%SZ)"; tr '\n' ' ' < "$results/second-runs" 2>/dev/null; echo; } >> "$history"
tail -n 10 "$history" | cut -d' ' -f2- | tr ' ' '\n' | sed '/^$/d' | sort | uniq -c |
  awk '$1 >= 2 { printf "test: needed its second run in %d of the last 10 runs (a fault to mend): %s\n", $1, $2 }'

printf 'time: %-34s %5d s\n' "whole run" "$(( $(date +%s) - run_started ))" >> "$results/times"
cat "$results/times"

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
