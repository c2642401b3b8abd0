#include "bundle/request_rules.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vell {
namespace {

// strcmp order between a stored, terminated host and a probe that need not be
// terminated (unsigned bytes, a shorter text first).
int compareStored(const char* stored, std::string_view probe) {
  for (std::size_t i = 0; i < probe.size(); ++i) {
    const auto a = static_cast<unsigned char>(stored[i]);
    const auto b = static_cast<unsigned char>(probe[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return -1;  // both hold a NUL here: the stored text has ended
  }
  return stored[probe.size()] == '\0' ? 0 : 1;
}

bool lessByBytes(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

bool containsHost(const char* const* sorted, std::size_t count, std::string_view host) {
  const char* const* end = sorted + count;
  const char* const* found =
      std::lower_bound(sorted, end, host, [](const char* stored, std::string_view probe) {
        return compareStored(stored, probe) < 0;
      });
  return found != end && compareStored(*found, host) == 0;
}

// The host, then each parent domain down to the last label alone.
bool listedWithParents(const char* const* sorted, std::size_t count, std::string_view host) {
  if (count == 0) return false;
  for (;;) {
    if (containsHost(sorted, count, host)) return true;
    const std::size_t dot = host.find('.');
    if (dot == std::string_view::npos || dot + 1 >= host.size()) return false;
    host.remove_prefix(dot + 1);
  }
}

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

// First pass: every line must begin with a kind character (which also
// refuses an empty line anywhere but after a final LF).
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
    if (lineEnd == nullptr) break;
    start = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
  }
  return counts;
}

// The first path rule of exactly this host, or `end`.
const HostPathRule* firstRuleOf(const HostPathRule* rules, const HostPathRule* end, std::string_view host) {
  const HostPathRule* first = std::lower_bound(rules, end, host, [](const HostPathRule& rule, std::string_view probe) {
    return compareStored(rule.host, probe) < 0;
  });
  return first != end && compareStored(first->host, host) == 0 ? first : end;
}

}  // namespace

bool RequestRules::blocksHost(std::string_view host) const {
  return listedWithParents(blockedHosts_.get(), blockedCount_, host);
}

bool RequestRules::exceptsSite(std::string_view siteHost) const {
  return listedWithParents(exceptionHosts_.get(), exceptionCount_, siteHost);
}

bool RequestRules::hasPathRulesFor(std::string_view host) const {
  const HostPathRule* end = pathRules_.get() + pathRuleCount_;
  return firstRuleOf(pathRules_.get(), end, host) != end;
}

bool RequestRules::blocksPath(std::string_view host, std::string_view path) const {
  const HostPathRule* end = pathRules_.get() + pathRuleCount_;
  const HostPathRule* rule = firstRuleOf(pathRules_.get(), end, host);
  for (; rule != end && compareStored(rule->host, host) == 0; ++rule) {
    const std::size_t prefixLength = std::strlen(rule->pathPrefix);
    if (path.size() >= prefixLength && std::memcmp(path.data(), rule->pathPrefix, prefixLength) == 0) return true;
  }
  return false;
}

Result<RequestRules> parseRequestRules(std::unique_ptr<char[]> text, std::size_t length) {
  if (length > kMaxRulesTextBytes) return fail(Error::TooLarge);
  if (text == nullptr) return fail(Error::InvalidText);
  char* bytes = text.get();
  if (std::memchr(bytes, '\0', length) != nullptr) return fail(Error::InvalidText);
  bytes[length] = '\0';

  RequestRules rules;
  if (length == 0) {  // the empty text clears the rules
    rules.text_ = std::move(text);
    return rules;
  }
  auto counts = countLines(bytes, length);
  VELL_TRY(counts);

  auto blocked = allocateArray<const char*>(counts->blocked);
  auto exceptions = allocateArray<const char*>(counts->exceptions);
  auto pathRules = allocateArray<HostPathRule>(counts->pathRules);
  if ((counts->blocked > 0 && !blocked) || (counts->exceptions > 0 && !exceptions) ||
      (counts->pathRules > 0 && !pathRules)) {
    return fail(Error::OutOfMemory);
  }

  std::size_t blockedCount = 0, exceptionCount = 0, pathRuleCount = 0;
  std::size_t start = 0;
  while (start < length) {
    char* line = bytes + start;
    char* lineEnd = static_cast<char*>(std::memchr(line, '\n', length - start));
    const std::size_t lineLength = lineEnd ? static_cast<std::size_t>(lineEnd - line) : length - start;
    if (lineEnd) *lineEnd = '\0';
    if (lineLength < 2) return fail(Error::InvalidRules);  // a kind character alone
    char* rest = line + 1;
    switch (line[0]) {
      case '-': blocked[checkIndex(blockedCount++, counts->blocked)] = rest; break;
      case '!': exceptions[checkIndex(exceptionCount++, counts->exceptions)] = rest; break;
      case '@': {
        // The host ends at the first TAB; the prefix keeps any further TABs.
        char* tab = static_cast<char*>(std::memchr(rest, '\t', lineLength - 1));
        if (tab == nullptr || tab[1] != '/') return fail(Error::InvalidRules);
        *tab = '\0';
        pathRules[checkIndex(pathRuleCount++, counts->pathRules)] = HostPathRule{rest, tab + 1};
        break;
      }
      default: return fail(Error::InvalidRules);
    }
    start += lineLength + 1;
  }

  std::sort(blocked.get(), blocked.get() + blockedCount, lessByBytes);
  std::sort(exceptions.get(), exceptions.get() + exceptionCount, lessByBytes);
  std::sort(pathRules.get(), pathRules.get() + pathRuleCount,
            [](const HostPathRule& a, const HostPathRule& b) { return lessByBytes(a.host, b.host); });

  rules.text_ = std::move(text);
  rules.blockedHosts_ = std::move(blocked);
  rules.exceptionHosts_ = std::move(exceptions);
  rules.pathRules_ = std::move(pathRules);
  rules.blockedCount_ = blockedCount;
  rules.exceptionCount_ = exceptionCount;
  rules.pathRuleCount_ = pathRuleCount;
  return rules;
}

Result<RequestRules> parseRequestRulesText(std::string_view text) {
  if (text.size() > kMaxRulesTextBytes) return fail(Error::TooLarge);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
  if (copy == nullptr) return fail(Error::OutOfMemory);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return parseRequestRules(std::move(copy), text.size());
}

RequestVerdict decideRequest(const RequestRules& rules, std::string_view host,
                             FunctionRef<std::optional<std::string_view>()> readPath,
                             FunctionRef<std::optional<std::string_view>()> readSiteHost) {
  bool blocked = rules.blocksHost(host);
  if (!blocked && rules.hasPathRulesFor(host)) {
    const auto path = readPath();
    blocked = path && rules.blocksPath(host, *path);
  }
  if (!blocked) return RequestVerdict::Pass;
  if (!rules.hasExceptions()) return RequestVerdict::Cancel;
  const auto siteHost = readSiteHost();
  return siteHost && rules.exceptsSite(*siteHost) ? RequestVerdict::Pass : RequestVerdict::Cancel;
}

std::optional<std::string_view> convertedText(const char* buffer, std::size_t written, std::size_t maxBytes) {
  if (written < 2 || written - 1 > maxBytes) return std::nullopt;
  const std::size_t length = written - 1;
  if (std::memchr(buffer, '\0', length) != nullptr) return std::nullopt;
  return std::string_view(buffer, length);
}

std::optional<std::string_view> comparableHost(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace vell
