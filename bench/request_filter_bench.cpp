// Cost of the request filter's per-request test with the largest rules texts,
// and the parse time of a full-size text. Prints median nanoseconds per
// request and the allocations made on the request path (which must be 0).
// Build without sanitizers for meaningful times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bundle/request_rules.h"

namespace {

std::size_t allocations = 0;

}  // namespace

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

std::string randomLabel(std::mt19937& random) {
  std::uniform_int_distribution<int> length(2, 12);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string label(static_cast<std::size_t>(length(random)), 'a');
  for (char& c : label) c = static_cast<char>(letter(random));
  return label;
}

std::vector<std::string> requestHosts(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> labels(2, 10);
  std::vector<std::string> hosts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string host = randomLabel(random);
    for (int n = labels(random) - 1; n > 0; --n) host += "." + randomLabel(random);
    hosts.push_back(host);
  }
  return hosts;
}

RequestRules parse(const std::string& text) {
  auto rules = vell::parseRequestRulesText(text);
  if (!rules.ok()) {
    std::fprintf(stderr, "rules text refused\n");
    std::exit(1);
  }
  return std::move(*rules);
}

// Median over batches of the time per request; counts allocations inside the loop.
void measure(const char* name, const RequestRules& rules, const std::vector<std::string>& hosts, const char* path) {
  constexpr int kBatches = 31;
  std::vector<double> perRequest;
  perRequest.reserve(kBatches);
  std::size_t cancelled = 0;
  const std::size_t before = allocations;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = Clock::now();
    for (const std::string& host : hosts) {
      auto comparable = vell::comparableHost(host);
      const auto verdict = vell::decideRequest(
          rules, *comparable, [&]() -> std::optional<std::string_view> { return path; },
          [&]() -> std::optional<std::string_view> { return "site.example"; });
      cancelled += verdict == vell::RequestVerdict::Cancel;
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    perRequest.push_back(elapsed.count() / static_cast<double>(hosts.size()));
  }
  const std::size_t made = allocations - before;
  std::sort(perRequest.begin(), perRequest.end());
  std::printf("%-52s median %7.1f ns/request, %zu allocations, %zu cancelled\n", name, perRequest[kBatches / 2], made,
              cancelled / kBatches);
}

}  // namespace

int main() {
  std::mt19937 random(7);
  std::vector<std::string> hosts = requestHosts(random, 20000);

  // 43,690 blocked hosts: the most three-byte lines that fit.
  std::string tinyHosts;
  for (int i = 0; i < 43690; ++i) tinyHosts += std::string("-") + static_cast<char>('!' + i % 90) + "\n";
  // Realistic hosts of several labels, as many as fit.
  std::string namedHosts;
  std::vector<std::string> listed;
  for (;;) {
    std::string host = randomLabel(random) + "." + randomLabel(random) + ".test";
    if (namedHosts.size() + host.size() + 2 > vell::kMaxRulesTextBytes) break;
    namedHosts += "-" + host + "\n";
    listed.push_back(host);
  }
  // Half the requests go to listed hosts (or below them).
  std::vector<std::string> mixed = hosts;
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = "cdn." + listed[i % listed.size()];
  // 26,214 path rules on one host.
  std::string pathRules;
  for (int i = 0; i < 26214; ++i) pathRules += "@h\t/\n";
  std::string missingPrefixes;
  for (int i = 0; i < 21845; ++i) missingPrefixes += "@h\t/a\n";
  std::vector<std::string> onPathHost(hosts.size(), "h");

  std::printf("%zu-byte host text: %zu rules; %zu-byte named text: %zu rules\n", tinyHosts.size(), std::size_t{43690},
              namedHosts.size(), listed.size());
  const RequestRules tiny = parse(tinyHosts);
  const RequestRules named = parse(namedHosts);
  const RequestRules paths = parse(pathRules);
  const RequestRules misses = parse(missingPrefixes);
  measure("43,690 blocked hosts, hosts of 2-10 labels", tiny, hosts, "/x");
  measure("named blocked hosts, half the requests blocked", named, mixed, "/x");
  measure("26,214 path rules, requests to other hosts", paths, hosts, "/x");
  measure("26,214 path rules, requests to their host", paths, onPathHost, "/x");
  measure("21,845 path rules, no prefix matches (worst case)", misses, onPathHost, "/x");

  // Parse time of a 131,071-byte text.
  const std::string full = namedHosts + "-" + std::string(vell::kMaxRulesTextBytes - namedHosts.size() - 1, 'x');
  std::vector<double> parseTimes;
  for (int i = 0; i < 31; ++i) {
    const auto start = Clock::now();
    auto rules = vell::parseRequestRulesText(full);
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    if (!rules.ok()) return 1;
    parseTimes.push_back(elapsed.count());
  }
  std::sort(parseTimes.begin(), parseTimes.end());
  std::printf("parse of a %zu-byte text: median %.0f us\n", full.size(), parseTimes[15]);
  return 0;
}
