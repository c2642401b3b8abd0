// One machine-readable line per measured case, gathered into one table by
// scripts/bench.sh:
//   bench-row <TAB> case <TAB> median <TAB> unit <TAB> baseline median or - <TAB> allocations or -
// Figures that have a baseline measured in the same run print it beside
// them; the table shows the speed relative to it (baseline / figure).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>

namespace vell::bench {

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

inline void printRow(const char* caseName, double figure, const char* unit, std::optional<double> baseline = {},
                     std::optional<std::size_t> allocations = {}) {
  std::printf("bench-row\t%s\t%.6g\t%s\t", caseName, figure, unit);
  if (baseline) {
    std::printf("%.6g\t", *baseline);
  } else {
    std::printf("-\t");
  }
  if (allocations) {
    std::printf("%zu\n", *allocations);
  } else {
    std::printf("-\n");
  }
  std::fflush(stdout);
}

}  // namespace vell::bench
