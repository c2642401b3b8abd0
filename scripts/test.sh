#!/usr/bin/env bash
# Runs every suite: the native tests under AddressSanitizer + UBSan, the
# fuzz targets over their seed corpora, and the Windows tests under Wine.
# Ends with one line "N passed, N failed" and exits non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

"$root/scripts/setup.sh" || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
skipped=0

# Reads ctest's JUnit report and adds its counts.
count_junit() {
  local report="$1"
  if [ ! -f "$report" ]; then failed=$((failed + 1)); return; fi
  local counts
  counts="$(python3 - "$report" <<'PY'
import sys, xml.etree.ElementTree as ET
p = f = s = 0
for case in ET.parse(sys.argv[1]).getroot().iter('testcase'):
    status = case.get('status', '')
    if case.find('skipped') is not None or status in ('notrun', 'disabled'):
        s += 1
    elif case.find('failure') is not None or case.find('error') is not None or status == 'fail':
        f += 1
    else:
        p += 1
print(p, f, s)
PY
)"
  read -r p f s <<<"$counts"
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
}

# Counts a run whose failures were run once more: a test fails only when it
# failed both times.
merge_rerun() {
  local counts
  counts="$(python3 - "$1" "$2" <<'PY'
import sys, xml.etree.ElementTree as ET
def outcomes(path):
    result = {}
    for case in ET.parse(path).getroot().iter('testcase'):
        status = case.get('status', '')
        if case.find('skipped') is not None or status in ('notrun', 'disabled'):
            result[case.get('name')] = 's'
        elif case.find('failure') is not None or case.find('error') is not None or status == 'fail':
            result[case.get('name')] = 'f'
        else:
            result[case.get('name')] = 'p'
    return result
first = outcomes(sys.argv[1])
try:
    second = outcomes(sys.argv[2])
except Exception:
    second = {}
for name, outcome in second.items():
    if first.get(name) == 'f' and outcome == 'p':
        first[name] = 'p'
print(sum(v == 'p' for v in first.values()), sum(v == 'f' for v in first.values()), sum(v == 's' for v in first.values()))
PY
)"
  read -r p f s <<<"$counts"
  passed=$((passed + p)); failed=$((failed + f)); skipped=$((skipped + s))
}

build_failed() {
  echo "test: $1 failed to build" >&2
  failed=$((failed + 1))
}

# --- Native, under the sanitizers.
if cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/native -j "$jobs" --output-on-failure --timeout 300 \
      --output-junit "$root/build/native/junit.xml" >"$root/build/native/ctest.log" 2>&1
  tail -n 3 "$root/build/native/ctest.log"
  grep -A30 -E "^(The following tests FAILED|[0-9]+% tests passed)" "$root/build/native/ctest.log" | grep -E "Failed|\*\*\*" | head -40
  count_junit "$root/build/native/junit.xml"
else
  build_failed native
fi

# --- Fuzz targets: built with libFuzzer and run over their seed corpora.
if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs"; then
  ctest --test-dir build/fuzz -j "$jobs" --output-on-failure --timeout 300 \
    --output-junit "$root/build/fuzz/junit.xml" >"$root/build/fuzz/ctest.log" 2>&1
  tail -n 3 "$root/build/fuzz/ctest.log"
  count_junit "$root/build/fuzz/junit.xml"
else
  build_failed fuzz
fi

# --- The threaded code under ThreadSanitizer (clang).
tsan_tests=(pluginhost_runs_tests shell_process_lines_tests core_update_tests)
if cmake --preset native-tsan >/dev/null && cmake --build --preset native-tsan -j "$jobs" --target "${tsan_tests[@]}"; then
  for test in "${tsan_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "$root/build/native-tsan/tests/$test" \
      --gtest_output="xml:$root/build/native-tsan/$test.xml" >"$root/build/native-tsan/$test.log" 2>&1 ||
      tail -n 30 "$root/build/native-tsan/$test.log"
    count_junit "$root/build/native-tsan/$test.xml"
  done
else
  build_failed native-tsan
fi

# --- Windows, under Wine. The build trusts this tree's test release key and
# reaches the release fixture on 127.0.0.1.
if release_settings="$("$root/scripts/release-test-material.sh" build/windows --cmake-args)" &&
   # shellcheck disable=SC2086
   cmake --preset windows $release_settings >/dev/null && cmake --build --preset windows -j "$jobs"; then
  # A Wine command can fail while a fresh prefix boots under load; booting again mends it.
  "$root/scripts/testenv.sh" prepare build/windows || "$root/scripts/testenv.sh" prepare build/windows
  eval "$("$root/scripts/testenv.sh" start build/windows)"
  trap '"$root/scripts/testenv.sh" stop build/windows' EXIT
  ctest --test-dir build/windows -j "$jobs" --output-on-failure --timeout 300 \
    --output-junit "$root/build/windows/junit.xml" >"$root/build/windows/ctest.log" 2>&1
  tail -n 3 "$root/build/windows/ctest.log"
  grep -E "\*\*\*Failed|\(Failed\)|Timeout" "$root/build/windows/ctest.log" | head -40
  # A Wine program can fail to start under heavy load; failures get one more
  # run, and what passes then is reported by name.
  if grep -q "tests failed out of" "$root/build/windows/ctest.log" && ! grep -q " 0 tests failed out of" "$root/build/windows/ctest.log"; then
    ctest --test-dir build/windows --rerun-failed --output-on-failure --timeout 300 \
      --output-junit "$root/build/windows/junit-rerun.xml" >"$root/build/windows/ctest-rerun.log" 2>&1
    grep -E "Test +#[0-9]+: .* Passed" "$root/build/windows/ctest-rerun.log" | sed 's/^/test: passed on its second run: /'
    merge_rerun "$root/build/windows/junit.xml" "$root/build/windows/junit-rerun.xml"
  else
    count_junit "$root/build/windows/junit.xml"
  fi
else
  build_failed windows
fi

if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
