#!/usr/bin/env bash
# Builds the benchmarks (preset "bench": host compiler, Release -O2, no
# sanitizers, build/bench) and runs each once, then prints one table: case,
# median, and where the benchmark measures a baseline in the same run, the
# baseline's median and baseline / median (above 1: faster than the
# baseline). Allocations are shown where a benchmark counts them.
#   scripts/bench.sh [benchmark ...]    (default: every benchmark)
# Times depend on the machine and its load; the ratios carry between machines.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${BENCH_JOBS:-$(nproc)}"

"$root/scripts/setup.sh" >&2
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >&2

if [ $# -gt 0 ]; then
  benchmarks=("$@")
else
  mapfile -t benchmarks <"$root/build/bench/benchmarks.txt"
fi

results="$root/build/bench/results.tsv"
: >"$results"
for benchmark in "${benchmarks[@]}"; do
  echo "bench: running $benchmark" >&2
  # Rows go to the table; anything else the benchmark prints is passed on.
  if ! (cd "$root/build/bench" && "./bench/$benchmark") >"$root/build/bench/$benchmark.out"; then
    echo "bench: $benchmark failed" >&2
    exit 1
  fi
  grep -v '^bench-row' "$root/build/bench/$benchmark.out" >&2 || true
  grep '^bench-row' "$root/build/bench/$benchmark.out" | sed "s/^bench-row/$benchmark/" >>"$results"
done

python3 - "$results" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
def number(text):
    value = float(text)
    return f"{value:,.1f}" if value < 1000 else f"{value:,.0f}"
table = [("benchmark", "case", "median", "unit", "baseline", "baseline/median", "allocations")]
for benchmark, case, median, unit, baseline, allocations in rows:
    ratio = f"{float(baseline) / float(median):.2f}" if baseline != "-" and float(median) > 0 else ""
    table.append((benchmark, case, number(median), unit, number(baseline) if baseline != "-" else "", ratio,
                  "" if allocations == "-" else allocations))
widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
right = {2, 4, 5, 6}
for index, row in enumerate(table):
    cells = [cell.rjust(widths[i]) if i in right else cell.ljust(widths[i]) for i, cell in enumerate(row)]
    print("  ".join(cells).rstrip())
    if index == 0:
        print("  ".join("-" * width for width in widths))
PY
