// The request rules as first built, kept as the benchmark's baseline: sorted
// pointer arrays into the text, a binary search per parent domain, and the
// path prefixes of a host tried one by one. Parsing is a counting pass, a
// parsing pass and three sorts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace vell::bench {

class SortedRequestRules {
 public:
  bool blocksHost(std::string_view host) const;
  bool hasPathRulesFor(std::string_view host) const;
  bool blocksPath(std::string_view host, std::string_view path) const;
  bool exceptsSite(std::string_view siteHost) const;
  bool hasExceptions() const { return exceptionCount_ > 0; }

  struct PathRule {
    const char* host;
    const char* pathPrefix;
  };

 private:
  friend Result<SortedRequestRules> parseSortedRules(std::string_view text);

  std::unique_ptr<char[]> text_;
  std::unique_ptr<const char*[]> blockedHosts_;
  std::unique_ptr<const char*[]> exceptionHosts_;
  std::unique_ptr<PathRule[]> pathRules_;
  std::size_t blockedCount_ = 0;
  std::size_t exceptionCount_ = 0;
  std::size_t pathRuleCount_ = 0;
};

// Copies the text and parses the copy in place.
Result<SortedRequestRules> parseSortedRules(std::string_view text);

// True when the request is cancelled (the same steps as the filter's decision).
bool sortedRulesCancel(const SortedRequestRules& rules, std::string_view host, std::string_view path,
                       std::string_view siteHost);

}  // namespace vell::bench
