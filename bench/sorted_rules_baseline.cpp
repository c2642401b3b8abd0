/*
 * Turns a text of one-line rules into sorted arrays of pointers and decides from them whether a
 * request is cancelled. Parsing copies the text, counts the rules of each kind to size the arrays,
 * then cuts the copy into C strings by overwriting line ends and tabs with NUL. The arrays point
 * into that copy, so both are owned and moved together. Lookups are binary searches and depend on
 * the sorts using the same byte order as compareStored. A decision takes blocked hosts first, then
 * path rules, and last the exceptions for the site.
 */
#include "bench/sorted_rules_baseline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/defect.h"

namespace vell::bench {
namespace {

// Orders a NUL-terminated string against a view that has no terminator, by unsigned bytes. A
// shorter string sorts before its extensions: stored "ab" against "abc" gives -1, because NUL is
// less than 'c', and stored "abc" against "ab" gives 1.
int compareStored(const char* stored, std::string_view probe) {
  for (std::size_t i = 0; i < probe.size(); ++i) {
    const auto a = static_cast<unsigned char>(stored[i]);
    const auto b = static_cast<unsigned char>(probe[i]);
    if (a != b) return a < b ? -1 : 1;
    // Reached only when the probe itself holds a NUL where the stored string ends. Stopping here
    // keeps the loop from reading past the terminator.
    if (a == 0) return -1;
  }
  return stored[probe.size()] == '\0' ? 0 : 1;
}

// strcmp also compares as unsigned char, so this order agrees with compareStored. If the two
// differed, the binary searches would miss entries.
bool lessByBytes(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

bool containsHost(const char* const* sorted, std::size_t count, std::string_view host) {
  const char* const* end = sorted + count;
  const char* const* found =
      std::lower_bound(sorted, end, host, [](const char* stored, std::string_view probe) {
        return compareStored(stored, probe) < 0;
      });
  // lower_bound gives the first entry not less than the host, which may be a greater one, so
  // equality still has to be tested.
  return found != end && compareStored(*found, host) == 0;
}

// Tries the host, then each parent domain: "a.b.example", "b.example", "example". Only whole
// labels are dropped, so a listed "b.example" does not match "ab.example".
bool listedWithParents(const char* const* sorted, std::size_t count, std::string_view host) {
  if (count == 0) return false;
  for (;;) {
    if (containsHost(sorted, count, host)) return true;
    const std::size_t dot = host.find('.');
    // Ends after the last label, and also at a trailing dot, so the walk never goes on to an empty
    // name.
    if (dot == std::string_view::npos || dot + 1 >= host.size()) return false;
    host.remove_prefix(dot + 1);
  }
}

// Null means either that nothing was asked for or that memory ran out; the caller tells them apart
// by the count. Pointer elements are uninitialised until the parsing pass fills them.
template <typename T>
std::unique_ptr<T[]> allocateArray(std::size_t count) {
  if (count == 0) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

struct LineCounts {
  std::size_t blocked = 0;
  std::size_t exceptions = 0;
  std::size_t pathRules = 0;
};

// Must run before the parsing pass overwrites the line ends. It judges a line by its first byte
// only, so an empty line fails here, as its first byte is the newline.
Result<LineCounts> countLines(const char* bytes, std::size_t length) {
  LineCounts counts;
  std::size_t start = 0;
  while (start < length) {
    switch (bytes[start]) {
      case '-': ++counts.blocked; break;
      case '!': ++counts.exceptions; break;
      case '@': ++counts.pathRules; break;
      default: return fail(Error::InvalidRules);
    }
    const void* lineEnd = std::memchr(bytes + start, '\n', length - start);
    // The last line may lack a newline. With one, start becomes length and no empty line is seen
    // after it.
    if (lineEnd == nullptr) break;
    start = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
  }
  return counts;
}

using PathRule = SortedRequestRules::PathRule;

// Returns end, not null, when the host has no rule. Otherwise it is the first of the host's
// neighbouring rules, from which blocksPath walks forward.
const PathRule* firstRuleOf(const PathRule* rules, const PathRule* end, std::string_view host) {
  const PathRule* first = std::lower_bound(rules, end, host, [](const PathRule& rule, std::string_view probe) {
    return compareStored(rule.host, probe) < 0;
  });
  return first != end && compareStored(first->host, host) == 0 ? first : end;
}

}  // namespace

bool SortedRequestRules::blocksHost(std::string_view host) const {
  return listedWithParents(blockedHosts_.get(), blockedCount_, host);
}

bool SortedRequestRules::exceptsSite(std::string_view siteHost) const {
  return listedWithParents(exceptionHosts_.get(), exceptionCount_, siteHost);
}

// Matches the exact host only; unlike blocksHost, it does not try parent domains.
bool SortedRequestRules::hasPathRulesFor(std::string_view host) const {
  const PathRule* end = pathRules_.get() + pathRuleCount_;
  return firstRuleOf(pathRules_.get(), end, host) != end;
}

bool SortedRequestRules::blocksPath(std::string_view host, std::string_view path) const {
  const PathRule* end = pathRules_.get() + pathRuleCount_;
  const PathRule* rule = firstRuleOf(pathRules_.get(), end, host);
  for (; rule != end && compareStored(rule->host, host) == 0; ++rule) {
    const std::size_t prefixLength = std::strlen(rule->pathPrefix);
    // The length test comes first to keep memcmp inside the path. This is a plain byte prefix:
    // "/ads" matches both "/ads/x" and "/adsense".
    if (path.size() >= prefixLength && std::memcmp(path.data(), rule->pathPrefix, prefixLength) == 0) return true;
  }
  return false;
}

Result<SortedRequestRules> parseSortedRules(std::string_view source) {
  const std::size_t length = source.size();
  // The extra byte holds a final NUL, which ends the last rule when the text has no closing
  // newline.
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (text == nullptr) return fail(Error::OutOfMemory);
  if (length > 0) std::memcpy(text.get(), source.data(), length);
  char* bytes = text.get();
  // Rules are later read as C strings, so a NUL inside the text would silently cut one short.
  if (std::memchr(bytes, '\0', length) != nullptr) return fail(Error::InvalidText);
  bytes[length] = '\0';

  SortedRequestRules rules;
  if (length == 0) {
    rules.text_ = std::move(text);
    return rules;
  }
  auto counts = countLines(bytes, length);
  VELL_TRY(counts);

  auto blocked = allocateArray<const char*>(counts->blocked);
  auto exceptions = allocateArray<const char*>(counts->exceptions);
  auto pathRules = allocateArray<PathRule>(counts->pathRules);
  if ((counts->blocked > 0 && !blocked) || (counts->exceptions > 0 && !exceptions) ||
      (counts->pathRules > 0 && !pathRules)) {
    return fail(Error::OutOfMemory);
  }

  std::size_t blockedCount = 0, exceptionCount = 0, pathRuleCount = 0;
  std::size_t start = 0;
  while (start < length) {
    char* line = bytes + start;
    char* lineEnd = static_cast<char*>(std::memchr(line, '\n', length - start));
    // Excludes the newline. Adding one below steps over it, or past length on an unterminated last
    // line, which ends the loop.
    const std::size_t lineLength = lineEnd ? static_cast<std::size_t>(lineEnd - line) : length - start;
    if (lineEnd) *lineEnd = '\0';
    if (lineLength < 2) return fail(Error::InvalidRules);
    char* rest = line + 1;
    switch (line[0]) {
      case '-': blocked[checkIndex(blockedCount++, counts->blocked)] = rest; break;
      case '!': exceptions[checkIndex(exceptionCount++, counts->exceptions)] = rest; break;
      case '@': {
        char* tab = static_cast<char*>(std::memchr(rest, '\t', lineLength - 1));
        // Reading tab[1] stays in bounds even when the tab ends the line: the NUL already written
        // there fails the test for '/'.
        if (tab == nullptr || tab[1] != '/') return fail(Error::InvalidRules);
        *tab = '\0';
        pathRules[checkIndex(pathRuleCount++, counts->pathRules)] = PathRule{rest, tab + 1};
        break;
      }
      default: return fail(Error::InvalidRules);
    }
    start += lineLength + 1;
  }

  std::sort(blocked.get(), blocked.get() + blockedCount, lessByBytes);
  std::sort(exceptions.get(), exceptions.get() + exceptionCount, lessByBytes);
  // Compares hosts only, so the prefixes of one host come in no fixed order. blocksPath accepts
  // any match, so its answer does not depend on it.
  std::sort(pathRules.get(), pathRules.get() + pathRuleCount,
            [](const PathRule& a, const PathRule& b) { return lessByBytes(a.host, b.host); });

  // Moving the pointer does not move the characters, so the addresses stored in the three arrays
  // stay valid.
  rules.text_ = std::move(text);
  rules.blockedHosts_ = std::move(blocked);
  rules.exceptionHosts_ = std::move(exceptions);
  rules.pathRules_ = std::move(pathRules);
  rules.blockedCount_ = blockedCount;
  rules.exceptionCount_ = exceptionCount;
  rules.pathRuleCount_ = pathRuleCount;
  return rules;
}

bool sortedRulesCancel(const SortedRequestRules& rules, std::string_view host, std::string_view path,
                       std::string_view siteHost) {
  bool blocked = rules.blocksHost(host);
  if (!blocked && rules.hasPathRulesFor(host)) blocked = rules.blocksPath(host, path);
  if (!blocked) return false;
  // The exception is looked up by the site's host, not the requested one: an excepted site may
  // load from a host that is blocked elsewhere.
  return !(rules.hasExceptions() && rules.exceptsSite(siteHost));
}

}  // namespace vell::bench
