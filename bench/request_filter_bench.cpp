// Cost of the request filter's per-request test with the largest rules texts,
// and the parse time of a full-size text, each beside a baseline measured in
// the same run (batches of the two alternate, so both see the same machine):
// for blocked hosts a std::unordered_set of the hosts looked up once per
// parent domain, for path rules and parsing the sorted arrays of the first
// build (bench/sorted_rules_baseline). Counts the allocations made on the
// request path, which must be 0. Build without sanitizers (scripts/bench.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/bench_table.h"
#include "bench/sorted_rules_baseline.h"
#include "bundle/request_rules.h"

namespace {

std::size_t allocations = 0;

}  // namespace

// The counting operators below pair malloc with free; GCC cannot see that
// they replace the pair it inlines from the library.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using Clock = std::chrono::steady_clock;
using vell::RequestRules;
using vell::bench::SortedRequestRules;

constexpr int kBatches = 31;
constexpr std::string_view kSiteHost = "site.example";

struct Request {
  std::string host;
  std::string path;
};

std::string randomLabel(std::mt19937& random, int shortest = 2, int longest = 12) {
  std::uniform_int_distribution<int> length(shortest, longest);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string label(static_cast<std::size_t>(length(random)), 'a');
  for (char& c : label) c = static_cast<char>(letter(random));
  return label;
}

std::vector<Request> randomRequests(std::mt19937& random, std::size_t count, const char* path = "/x") {
  std::uniform_int_distribution<int> labels(2, 10);
  std::vector<Request> requests;
  for (std::size_t i = 0; i < count; ++i) {
    std::string host = randomLabel(random);
    for (int n = labels(random) - 1; n > 0; --n) host += "." + randomLabel(random);
    requests.push_back({host, path});
  }
  return requests;
}

template <typename Rules, typename Parse>
Rules parseOrExit(Parse parse, const std::string& text) {
  auto rules = parse(text);
  if (!rules.ok()) {
    std::fprintf(stderr, "rules text refused\n");
    std::exit(1);
  }
  return std::move(*rules);
}

// The plain container a developer would reach for first: one set of owned
// strings per kind, looked up for the host and then each parent domain.
class HostSetBaseline {
 public:
  explicit HostSetBaseline(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(start, end - start);
      if (line[0] == '-') blocked_.emplace(line.substr(1));
      if (line[0] == '!') exceptions_.emplace(line.substr(1));
      start = end + 1;
    }
  }
  bool cancels(std::string_view host) const {
    if (!listed(blocked_, host)) return false;
    return !listed(exceptions_, kSiteHost);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;

  static bool listed(const Set& set, std::string_view host) {
    if (set.empty()) return false;
    for (;;) {
      if (set.find(host) != set.end()) return true;
      const std::size_t dot = host.find('.');
      if (dot == std::string_view::npos || dot + 1 >= host.size()) return false;
      host.remove_prefix(dot + 1);
    }
  }

  Set blocked_;
  Set exceptions_;
};

bool filterCancels(const RequestRules& rules, const Request& request) {
  const auto host = vell::comparableHost(request.host);
  if (!host) return false;
  return vell::decideRequest(
             rules, *host, [&]() -> std::optional<std::string_view> { return request.path; },
             [&]() -> std::optional<std::string_view> { return kSiteHost; }) == vell::RequestVerdict::Cancel;
}

// Median ns per request of the filter and of the baseline, batches
// alternating; prints one row, or stops when the two disagree on a verdict.
void compare(const char* caseName, const RequestRules& rules, const std::vector<Request>& requests,
             const std::function<bool(const Request&)>& baseline) {
  std::vector<double> filterTimes, baselineTimes;
  std::size_t filterCancelled = 0, baselineCancelled = 0, made = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    const std::size_t before = allocations;
    auto start = Clock::now();
    for (const Request& request : requests) filterCancelled += filterCancels(rules, request);
    std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    made += allocations - before;
    filterTimes.push_back(elapsed.count() / static_cast<double>(requests.size()));

    start = Clock::now();
    for (const Request& request : requests) baselineCancelled += baseline(request);
    elapsed = Clock::now() - start;
    baselineTimes.push_back(elapsed.count() / static_cast<double>(requests.size()));
  }
  if (filterCancelled != baselineCancelled) {
    std::fprintf(stderr, "%s: the filter cancelled %zu requests, the baseline %zu\n", caseName, filterCancelled,
                 baselineCancelled);
    std::exit(1);
  }
  vell::bench::printRow(caseName, vell::bench::median(filterTimes), "ns/request",
                        vell::bench::median(baselineTimes), made);
}

void compareSorted(const char* caseName, const std::string& text, const std::vector<Request>& requests) {
  const RequestRules rules = parseOrExit<RequestRules>(vell::parseRequestRulesText, text);
  const SortedRequestRules sorted = parseOrExit<SortedRequestRules>(vell::bench::parseSortedRules, text);
  compare(caseName, rules, requests, [&](const Request& request) {
    const auto host = vell::comparableHost(request.host);
    return host && vell::bench::sortedRulesCancel(sorted, *host, request.path, kSiteHost);
  });
}

void compareHostSet(const char* caseName, const std::string& text, const std::vector<Request>& requests) {
  const RequestRules rules = parseOrExit<RequestRules>(vell::parseRequestRulesText, text);
  const HostSetBaseline set(text);
  compare(caseName, rules, requests, [&](const Request& request) {
    const auto host = vell::comparableHost(request.host);
    return host && set.cancels(*host);
  });
}

void compareParse(const char* caseName, const std::string& text) {
  std::vector<double> parseTimes, baselineTimes;
  for (int i = 0; i < kBatches; ++i) {
    auto start = Clock::now();
    if (!vell::parseRequestRulesText(text).ok()) std::exit(1);
    std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    parseTimes.push_back(elapsed.count());
    start = Clock::now();
    if (!vell::bench::parseSortedRules(text).ok()) std::exit(1);
    elapsed = Clock::now() - start;
    baselineTimes.push_back(elapsed.count());
  }
  vell::bench::printRow(caseName, vell::bench::median(parseTimes), "us", vell::bench::median(baselineTimes));
}

// A case name with a count written with thousands separators ("%s" in `format`).
std::string label(const char* format, std::size_t count) {
  const std::string plain = std::to_string(count);
  std::string digits;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) digits += ',';
    digits += plain[i];
  }
  char text[160];
  std::snprintf(text, sizeof text, format, digits.c_str());
  return text;
}

}  // namespace

int main() {
  std::mt19937 random(7);
  const std::vector<Request> requests = randomRequests(random, 20000);

  // (a) Realistic hosts of three labels, as many as fit; half the requests
  // go below a listed host and are blocked through that parent domain.
  std::string namedHosts;
  std::vector<std::string> listed;
  for (;;) {
    std::string host = randomLabel(random) + "." + randomLabel(random) + ".test";
    if (namedHosts.size() + host.size() + 2 > vell::kMaxRulesTextBytes) break;
    namedHosts += "-" + host + "\n";
    listed.push_back(host);
  }
  std::vector<Request> mixed = requests;
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i].host = "cdn." + listed[i % listed.size()];
  compareHostSet(label("(a) %s hosts, half the requests blocked by a parent", listed.size()).c_str(), namedHosts,
                 mixed);

  // (b) The most distinct realistic hosts a text holds: two labels of 2-5
  // letters. Requests to random hosts never hit them.
  std::string shortHosts;
  std::set<std::string> distinct;
  for (int misses = 0; misses < 1000;) {
    std::string host = randomLabel(random, 2, 5) + "." + randomLabel(random, 2, 5);
    if (shortHosts.size() + host.size() + 2 > vell::kMaxRulesTextBytes) {
      ++misses;
      continue;
    }
    if (!distinct.insert(host).second) continue;
    shortHosts += "-" + host + "\n";
  }
  compareHostSet(label("(b) %s two-label hosts, every request missing", distinct.size()).c_str(), shortHosts,
                 requests);

  // Path rules: one host, every prefix missing the path (the worst case), or
  // every prefix matching; and requests that go elsewhere.
  std::string missingPrefixes;
  for (int i = 0; i < 21845; ++i) missingPrefixes += "@h\t/a\n";
  std::string matchingPrefixes;
  for (int i = 0; i < 26214; ++i) matchingPrefixes += "@h\t/\n";
  const std::vector<Request> toPathHost(1000, Request{"h", "/x"});
  compareSorted("(c) 21,845 path rules of one host, no prefix matches", missingPrefixes, toPathHost);
  compareSorted("(d) 26,214 path rules, requests to their host", matchingPrefixes,
                std::vector<Request>(requests.size(), Request{"h", "/x"}));
  compareSorted("(e) 26,214 path rules, requests to other hosts", matchingPrefixes, requests);

  // Distinct prefixes of one busy host, as many as fit; half the paths begin
  // with one of them. Not a case with a goal: it shows the search per host.
  std::string distinctPrefixes;
  std::size_t prefixCount = 0;
  for (;;) {
    const std::string line = "@h\t/p" + std::to_string(prefixCount * 7919 % 1000003) + "/\n";
    if (distinctPrefixes.size() + line.size() > vell::kMaxRulesTextBytes) break;
    distinctPrefixes += line;
    ++prefixCount;
  }
  std::vector<Request> somePaths;
  for (std::size_t i = 0; i < 2000; ++i) {
    const std::size_t rule = i * 131 % prefixCount;
    somePaths.push_back({"h", "/p" + std::to_string(rule * 7919 % 1000003) + (i % 2 ? "/x.js" : "x/y")});
  }
  compareSorted(label("%s distinct path prefixes of one host, half the paths blocked", prefixCount).c_str(),
                distinctPrefixes, somePaths);

  // 43,690 three-byte lines: only 90 distinct one-byte hosts that no request
  // host can hit. Kept for comparison with older runs; no goal.
  std::string tinyHosts;
  for (int i = 0; i < 43690; ++i) tinyHosts += std::string("-") + static_cast<char>('!' + i % 90) + "\n";
  compareHostSet("43,690 one-byte lines, 90 distinct hosts, never hit", tinyHosts, requests);

  // Parse of a text of the largest accepted size.
  const std::string full = namedHosts + "-" + std::string(vell::kMaxRulesTextBytes - namedHosts.size() - 1, 'x');
  compareParse(label("parse of a %s-byte text", full.size()).c_str(), full);
  compareParse(label("parse of %s distinct path prefixes of one host", prefixCount).c_str(), distinctPrefixes);
  return 0;
}
