// The request rules against a plain reference matcher written for this test
// alone: a vector of rules checked one by one, as the filter's rules read.
// Any difference in acceptance, counts, verdicts, or in which of the path and
// the site was read, aborts.
//
// Input: a rules text, a NUL, then requests as NUL-separated triples of host,
// path and top-level site host (an empty path or site is unknown). Beside
// those, every rule of the text is tried as a request host, with a label put
// in front, with its first byte dropped and as a site.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/request_rules.h"

namespace {

using Text = std::string_view;

struct ReferenceRule {
  char kind;
  std::string host;
  std::string pathPrefix;  // '@' rules only
};

// Accepts the text, or says why not.
struct ReferenceParse {
  bool accepted = false;
  std::vector<ReferenceRule> rules;
};

ReferenceParse referenceParse(Text text) {
  ReferenceParse result;
  if (text.size() > vell::kMaxRulesTextBytes || text.find('\0') != Text::npos) return result;
  if (text.empty()) {
    result.accepted = true;
    return result;
  }
  // Lines are separated by LF; one LF at the very end is allowed.
  if (text.back() == '\n') text.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    const bool last = end == Text::npos;
    if (last) end = text.size();
    const Text line = text.substr(start, end - start);
    if (line.size() < 2) return result;  // empty, or a kind character alone
    const char kind = line[0];
    const Text rest = line.substr(1);
    if (kind == '-' || kind == '!') {
      result.rules.push_back({kind, std::string(rest), {}});
    } else if (kind == '@') {
      const std::size_t tab = rest.find('\t');
      if (tab == Text::npos || tab + 1 >= rest.size() || rest[tab + 1] != '/') return result;
      result.rules.push_back({kind, std::string(rest.substr(0, tab)), std::string(rest.substr(tab + 1))});
    } else {
      return result;
    }
    if (last) break;
    start = end + 1;
  }
  result.accepted = true;
  return result;
}

std::size_t countKind(const std::vector<ReferenceRule>& rules, char kind) {
  std::size_t count = 0;
  for (const ReferenceRule& rule : rules) count += rule.kind == kind;
  return count;
}

// The whole host, then the rest after each '.' as long as something follows
// it, against every rule of the kind in turn.
bool referenceListed(const std::vector<ReferenceRule>& rules, char kind, Text host) {
  for (;;) {
    for (const ReferenceRule& rule : rules) {
      if (rule.kind == kind && rule.host == host) return true;
    }
    const std::size_t dot = host.find('.');
    if (dot == Text::npos || dot + 1 >= host.size()) return false;
    host.remove_prefix(dot + 1);
  }
}

struct Decision {
  bool cancelled = false;
  bool pathRead = false;
  bool siteRead = false;
  bool operator==(const Decision&) const = default;
};

Decision referenceDecide(const std::vector<ReferenceRule>& rules, Text host, std::optional<Text> path,
                         std::optional<Text> site) {
  Decision decision;
  bool blocked = countKind(rules, '-') > 0 && referenceListed(rules, '-', host);
  if (!blocked) {
    bool hostHasPathRules = false;
    for (const ReferenceRule& rule : rules) hostHasPathRules |= rule.kind == '@' && rule.host == host;
    if (!hostHasPathRules) return decision;
    decision.pathRead = true;
    if (!path) return decision;
    for (const ReferenceRule& rule : rules) {
      if (rule.kind == '@' && rule.host == host && path->substr(0, rule.pathPrefix.size()) == rule.pathPrefix) {
        blocked = true;
      }
    }
    if (!blocked) return decision;
  }
  decision.cancelled = true;
  if (countKind(rules, '!') == 0) return decision;
  decision.siteRead = true;
  decision.cancelled = !(site && referenceListed(rules, '!', *site));
  return decision;
}

bool referencePathBlocked(const std::vector<ReferenceRule>& rules, Text host, Text path) {
  for (const ReferenceRule& rule : rules) {
    if (rule.kind == '@' && rule.host == host && path.substr(0, rule.pathPrefix.size()) == rule.pathPrefix) return true;
  }
  return false;
}

void require(bool holds) {
  if (!holds) std::abort();
}

void compareRequest(const vell::RequestRules& rules, const std::vector<ReferenceRule>& reference, Text rawHost,
                    std::optional<Text> path, std::optional<Text> rawSite) {
  // The filter hands over hosts that fit its buffer, one trailing dot removed.
  if (rawHost.size() > vell::kMaxRequestHostBytes) rawHost = rawHost.substr(0, vell::kMaxRequestHostBytes);
  const auto host = vell::comparableHost(rawHost);
  if (!host) return;
  std::optional<Text> site;
  if (rawSite && rawSite->size() <= vell::kMaxRequestHostBytes) site = vell::comparableHost(*rawSite);
  if (path && (path->empty() || path->size() > vell::kMaxRequestPathBytes)) path.reset();

  Decision actual;
  actual.cancelled = vell::decideRequest(
                         rules, *host,
                         [&] {
                           actual.pathRead = true;
                           return path;
                         },
                         [&] {
                           actual.siteRead = true;
                           return site;
                         }) == vell::RequestVerdict::Cancel;
  require(actual == referenceDecide(reference, *host, path, site));

  require(rules.blocksHost(*host) == referenceListed(reference, '-', *host));
  require(rules.exceptsSite(*host) == referenceListed(reference, '!', *host));
  bool named = false;
  for (const ReferenceRule& rule : reference) named |= rule.kind == '@' && rule.host == *host;
  require(rules.hasPathRulesFor(*host) == named);
  if (path) require(rules.blocksPath(*host, *path) == referencePathBlocked(reference, *host, *path));
}

std::vector<Text> splitAtNul(Text text) {
  std::vector<Text> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\0', start);
    if (end == Text::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<Text> knownOrNone(Text text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const Text text = input.substr(0, nul);
  const Text requestBytes = nul == Text::npos ? Text() : input.substr(nul + 1);

  const ReferenceParse reference = referenceParse(text);
  auto rules = vell::parseRequestRulesText(text);
  require(rules.ok() == reference.accepted);
  if (!rules.ok()) return 0;
  require(rules->blockedCount() == countKind(reference.rules, '-'));
  require(rules->exceptionCount() == countKind(reference.rules, '!'));
  require(rules->pathRuleCount() == countKind(reference.rules, '@'));
  require(rules->blockingActive() == (rules->blockedCount() + rules->pathRuleCount() > 0));
  require(rules->hasExceptions() == (rules->exceptionCount() > 0));

  std::vector<Text> paths{"/"};
  std::vector<Text> sites;
  const std::vector<Text> fields = requestBytes.empty() ? std::vector<Text>{} : splitAtNul(requestBytes);
  for (std::size_t i = 0; i < fields.size() && i < 3 * 64; i += 3) {
    const Text host = fields[i];
    const std::optional<Text> path = i + 1 < fields.size() ? knownOrNone(fields[i + 1]) : std::nullopt;
    const std::optional<Text> site = i + 2 < fields.size() ? knownOrNone(fields[i + 2]) : std::nullopt;
    compareRequest(*rules, reference.rules, host, path, site);
    if (path) paths.push_back(*path);
    if (site) sites.push_back(*site);
  }

  // Each rule's own host (and its neighbours) as a request and as a site.
  std::string longer;
  std::size_t tried = 0;
  for (const ReferenceRule& rule : reference.rules) {
    if (tried++ == 64) break;
    const Text host = rule.host;
    const Text path = rule.kind == '@' ? Text(rule.pathPrefix) : paths[tried % paths.size()];
    const std::optional<Text> site = sites.empty() ? std::optional<Text>(host) : sites[tried % sites.size()];
    compareRequest(*rules, reference.rules, host, path, site);
    compareRequest(*rules, reference.rules, host, path.substr(0, path.size() - 1), host);
    longer = "a." + rule.host;
    compareRequest(*rules, reference.rules, longer, path, site);
    longer = rule.pathPrefix + "x";
    compareRequest(*rules, reference.rules, host, Text(longer), std::nullopt);
    if (host.size() > 1) compareRequest(*rules, reference.rules, host.substr(1), path, host.substr(1));
  }
  return 0;
}
