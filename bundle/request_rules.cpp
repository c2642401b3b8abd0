#include "bundle/request_rules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

namespace vell {
namespace {

constexpr std::uint64_t kByteMultiplier = 0x9E3779B97F4A7C15u;
// A table whose longest probe chain passes this is stored again under a new
// seed, a few times at most; random seeds make that rare for any text.
constexpr std::size_t kProbeLimit = 32;
constexpr int kReseeds = 4;
constexpr std::size_t kLabelCountsTracked = 64;


inline std::uint64_t finish(std::uint64_t state, std::size_t length) {
  std::uint64_t x = state ^ (static_cast<std::uint64_t>(length) * 0xC2B2AE3D27D4EB4Fu);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDu;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53u;
  x ^= x >> 33;
  return x;
}

// The high and low halves of the full product, folded.
inline std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// One step of the right-to-left hash: the state covers every byte from
// `byte` to the end of the host. Folding the whole product lets every bit
// of the secret state reach every bit of the next one.
inline std::uint64_t mixByte(std::uint64_t state, unsigned char byte) {
  return foldedProduct(state ^ byte, kByteMultiplier);
}

// A whole host, eight bytes a step, for tables that are never asked for
// parent domains.
std::uint64_t hashWhole(std::uint64_t seed, const char* host, std::size_t length) {
  std::uint64_t state = seed;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, host + at, 8);
    state = foldedProduct(state ^ word, 0xA0761D6478BD642Fu);
  }
  std::uint64_t tail = 0;
  for (std::size_t i = at; i < length; ++i) tail |= std::uint64_t{static_cast<unsigned char>(host[i])} << (8 * (i - at));
  return finish(foldedProduct(state ^ tail, 0xE7037ED1A0B428DBu), length);
}

std::uint64_t hashHost(std::uint64_t seed, const char* host, std::size_t length) {
  std::uint64_t state = seed;
  for (std::size_t i = length; i-- > 0;) state = mixByte(state, static_cast<unsigned char>(host[i]));
  return finish(state, length);
}

std::size_t labelCount(const char* host, std::size_t length) {
  std::size_t labels = 1;
  for (std::size_t i = 0; i < length; ++i) labels += host[i] == '.';
  return labels;
}

// A seed per table: nothing a rules text's author can know in advance (the
// clock, where the table and this code were placed, how many came before).
std::uint64_t freshSeed(const void* table) {
  static std::atomic<std::uint64_t> texts{0};
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(table)) * 0x9FB21C651E98DF25u;
  x ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&texts)) << 21;
  x += texts.fetch_add(1, std::memory_order_relaxed) * 0xD6E8FEB86659FD93u;
  return finish(x, 0);
}

// A text's first eight bytes, big-endian and padded with zeros: where two
// differ, their order is the texts' byte order (no rule holds a NUL).
std::uint64_t headOf(const char* text, std::size_t length) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < length ? static_cast<unsigned char>(text[i]) : 0u);
  return head;
}

// Byte order of a stored prefix against a path, a shorter text first.
int compareBytes(const char* stored, std::size_t storedLength, std::string_view text) {
  const std::size_t common = storedLength < text.size() ? storedLength : text.size();
  if (common > 0) {
    if (const int order = std::memcmp(stored, text.data(), common); order != 0) return order;
  }
  return storedLength < text.size() ? -1 : (storedLength > text.size() ? 1 : 0);
}

bool startsWith(std::string_view text, const char* prefix, std::size_t prefixLength) {
  return text.size() >= prefixLength && std::memcmp(text.data(), prefix, prefixLength) == 0;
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

}  // namespace

namespace {

constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};
constexpr unsigned kFieldBits = 17;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kFieldBits) - 1;

constexpr std::uint64_t packSlot(std::uint32_t offset, std::uint32_t length, std::uint64_t hash) {
  return offset | (std::uint64_t{length} << kFieldBits) | (hash >> (2 * kFieldBits) << (2 * kFieldBits));
}
constexpr std::uint32_t slotOffset(std::uint64_t slot) { return static_cast<std::uint32_t>(slot & kFieldMask); }
constexpr std::uint32_t slotLength(std::uint64_t slot) {
  return static_cast<std::uint32_t>((slot >> kFieldBits) & kFieldMask);
}
// The slot's hash bits and length, to compare with a probe's before its bytes.
constexpr std::uint64_t slotKey(std::uint64_t slot) { return slot & ~kFieldMask; }

static_assert(kMaxRulesTextBytes <= kFieldMask, "offsets and lengths fit their fields");

}  // namespace

bool HostTable::reserve(std::size_t count, bool wholeHostsWithRuns) {
  if (count == 0) return true;
  std::size_t capacity = 8;
  while (capacity < 2 * count) capacity *= 2;
  slots_ = allocateArray<Slot>(capacity);
  if (wholeHostsWithRuns) runs_ = allocateArray<Run>(capacity);
  if (!slots_ || (wholeHostsWithRuns && !runs_)) return false;
  std::fill(slots_.get(), slots_.get() + capacity, kEmptySlot);
  mask_ = capacity - 1;
  seed_ = freshSeed(this);
  return true;
}

std::uint32_t HostTable::place(const char* text, std::uint32_t offset, std::uint32_t length, std::uint64_t hash) {
  const Slot wanted = packSlot(offset, length, hash);
  std::size_t index = hash & mask_;
  for (std::size_t probe = 1;; ++probe, index = (index + 1) & mask_) {
    Slot& slot = slots_[index];
    if (slot == kEmptySlot) {
      checkIndex(size_, mask_ / 2 + 1);  // at most half full
      slot = wanted;
      ++size_;
      if (probe > longestProbe_) longestProbe_ = probe;
      return static_cast<std::uint32_t>(index);
    }
    if (slotKey(slot) == slotKey(wanted) && std::memcmp(text + slotOffset(slot), text + offset, length) == 0) {
      return static_cast<std::uint32_t>(index);
    }
  }
}

std::uint32_t HostTable::offsetAt(std::uint32_t slot) const { return slotOffset(slots_[slot]); }

std::uint64_t HostTable::hashOf(const char* host, std::size_t length) const {
  return runs_ ? hashWhole(seed_, host, length) : hashHost(seed_, host, length);
}

std::uint32_t HostTable::insert(const char* text, std::uint32_t offset, std::uint32_t length) {
  const std::size_t labels = labelCount(text + offset, length);
  labelCounts_ |= std::uint64_t{1} << ((labels < kLabelCountsTracked ? labels : kLabelCountsTracked) - 1);
  if (labels > mostLabels_) mostLabels_ = labels;
  const std::size_t lengthBit = length < 255 ? length : 255;
  lengths_[lengthBit / 64] |= std::uint64_t{1} << (lengthBit % 64);
  return place(text, offset, length, hashOf(text + offset, length));
}

void HostTable::spreadOut(const char* text) {
  for (int attempt = 0; attempt < kReseeds && longestProbe_ > kProbeLimit; ++attempt) {
    HostTable fresh;
    fresh.labelCounts_ = labelCounts_;
    fresh.mostLabels_ = mostLabels_;
    std::copy(std::begin(lengths_), std::end(lengths_), fresh.lengths_);
    if (!fresh.reserve(size_, runs_ != nullptr)) return;  // the table as it is still answers rightly
    for (std::size_t i = 0; i <= mask_; ++i) {
      const Slot slot = slots_[i];
      if (slot == kEmptySlot) continue;
      const std::uint32_t offset = slotOffset(slot), length = slotLength(slot);
      const std::uint32_t placed = fresh.place(text, offset, length, fresh.hashOf(text + offset, length));
      if (runs_) fresh.runs_[placed] = runs_[i];
    }
    if (fresh.longestProbe_ < longestProbe_) *this = std::move(fresh);
  }
}

std::uint32_t HostTable::findHashed(const char* text, std::string_view host, std::uint64_t hash) const {
  if (host.size() > kFieldMask) return kNone;
  const std::uint64_t wanted = slotKey(packSlot(0, static_cast<std::uint32_t>(host.size()), hash));
  std::size_t index = hash & mask_;
  for (std::size_t probe = 0; probe < longestProbe_; ++probe, index = (index + 1) & mask_) {
    const Slot slot = slots_[index];
    if (slot == kEmptySlot) return kNone;
    if (slotKey(slot) == wanted && std::memcmp(text + slotOffset(slot), host.data(), host.size()) == 0) {
      return static_cast<std::uint32_t>(index);
    }
  }
  return kNone;
}

std::uint32_t HostTable::find(const char* text, std::string_view host) const {
  if (size_ == 0) return kNone;
  const std::size_t lengthBit = host.size() < 255 ? host.size() : 255;
  if (((lengths_[lengthBit / 64] >> (lengthBit % 64)) & 1) == 0) return kNone;
  return findHashed(text, host, hashOf(host.data(), host.size()));
}

bool HostTable::wantsLabels(std::size_t labels) const {
  return (labelCounts_ >> ((labels < kLabelCountsTracked ? labels : kLabelCountsTracked) - 1)) & 1;
}

bool HostTable::holdsWithParents(const char* text, std::string_view host) const {
  if (size_ == 0) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(host.data());
  std::uint64_t state = seed_;
  std::size_t labels = 1;  // of the rest right of the byte at hand
  for (std::size_t i = host.size(); i-- > 0;) {
    if (bytes[i] == '.') {
      const std::string_view parent = host.substr(i + 1);
      if (!parent.empty() && wantsLabels(labels) && findHashed(text, parent, finish(state, parent.size())) != kNone) {
        return true;
      }
      if (++labels > mostLabels_) return false;  // no host of the table has this many labels
    }
    state = mixByte(state, bytes[i]);
  }
  return wantsLabels(labels) && findHashed(text, host, finish(state, host.size())) != kNone;
}

namespace {

// Orders the '@' rules by host, then prefix in byte order, and keeps of each
// host only the prefixes that no other kept prefix begins; every kept rule
// of a host then names it by the same offset. Answers how many are kept.
Result<std::size_t> orderPathRules(const char* text, HostPathRule* rules, std::size_t count) {
  // Lists tend to keep the rules of a host together: only the first of each
  // such run is looked up, and there are no more hosts than runs.
  auto sameHostAsBefore = [&](std::size_t i) {
    return i > 0 && rules[i].hostLength == rules[i - 1].hostLength &&
           std::memcmp(text + rules[i].hostOffset, text + rules[i - 1].hostOffset, rules[i].hostLength) == 0;
  };
  std::size_t runs = 0;
  for (std::size_t i = 0; i < count; ++i) runs += !sameHostAsBefore(i);
  HostTable hosts;
  if (!hosts.reserve(runs, false)) return fail(Error::OutOfMemory);
  std::uint32_t canonical = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!sameHostAsBefore(i)) canonical = hosts.offsetAt(hosts.insert(text, rules[i].hostOffset, rules[i].hostLength));
    rules[i].hostOffset = canonical;
  }
  std::sort(rules, rules + count, [text](const HostPathRule& a, const HostPathRule& b) {
    if (a.hostOffset != b.hostOffset) return a.hostOffset < b.hostOffset;
    if (a.prefixHead != b.prefixHead) return a.prefixHead < b.prefixHead;
    return compareBytes(text + a.prefixOffset, a.prefixLength, {text + b.prefixOffset, b.prefixLength}) < 0;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // In byte order every text that a kept prefix begins follows it directly,
    // so only the last kept prefix of the host can begin this one.
    if (kept > 0 && rules[kept - 1].hostOffset == rules[i].hostOffset &&
        startsWith({text + rules[i].prefixOffset, rules[i].prefixLength}, text + rules[kept - 1].prefixOffset,
                   rules[kept - 1].prefixLength)) {
      continue;
    }
    rules[kept++] = rules[i];
  }
  return kept;
}

}  // namespace

bool RequestRules::blocksHost(std::string_view host) const {
  return blockedHosts_.holdsWithParents(text_.get(), host);
}

bool RequestRules::exceptsSite(std::string_view siteHost) const {
  return exceptionHosts_.holdsWithParents(text_.get(), siteHost);
}

bool RequestRules::hasPathRulesFor(std::string_view host) const {
  return pathHosts_.find(text_.get(), host) != HostTable::kNone;
}

bool RequestRules::blocksPath(std::string_view host, std::string_view path) const {
  const std::uint32_t slot = pathHosts_.find(text_.get(), host);
  if (slot == HostTable::kNone) return false;
  const char* text = text_.get();
  const HostTable::Run run = pathHosts_.run(slot);
  const HostPathRule* first = pathRules_.get() + run.first;
  const HostPathRule* end = pathRules_.get() + run.end;
  // The greatest prefix not above the path is the only one that can begin it.
  // Heads that differ order as the texts do (a NUL in the path included);
  // equal heads are settled by the bytes.
  const std::uint64_t pathHead = headOf(path.data(), path.size());
  const HostPathRule* above = std::upper_bound(first, end, path, [&](std::string_view probe, const HostPathRule& rule) {
    if (rule.prefixHead != pathHead) return rule.prefixHead > pathHead;
    return compareBytes(text + rule.prefixOffset, rule.prefixLength, probe) > 0;
  });
  if (above == first) return false;
  const HostPathRule& candidate = above[-1];
  return startsWith(path, text + candidate.prefixOffset, candidate.prefixLength);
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

  auto pathRules = allocateArray<HostPathRule>(counts->pathRules);
  if ((counts->pathRules > 0 && !pathRules) || !rules.blockedHosts_.reserve(counts->blocked, false) ||
      !rules.exceptionHosts_.reserve(counts->exceptions, false)) {
    return fail(Error::OutOfMemory);
  }

  std::size_t pathRuleCount = 0;
  std::size_t start = 0;
  while (start < length) {
    char* line = bytes + start;
    char* lineEnd = static_cast<char*>(std::memchr(line, '\n', length - start));
    const std::size_t lineLength = lineEnd ? static_cast<std::size_t>(lineEnd - line) : length - start;
    if (lineEnd) *lineEnd = '\0';
    if (lineLength < 2) return fail(Error::InvalidRules);  // a kind character alone
    const auto restOffset = static_cast<std::uint32_t>(start + 1);
    const auto restLength = static_cast<std::uint32_t>(lineLength - 1);
    switch (line[0]) {
      case '-': rules.blockedHosts_.insert(bytes, restOffset, restLength); break;
      case '!': rules.exceptionHosts_.insert(bytes, restOffset, restLength); break;
      case '@': {
        // The host ends at the first TAB; the prefix keeps any further TABs.
        char* tab = static_cast<char*>(std::memchr(line + 1, '\t', restLength));
        if (tab == nullptr || tab[1] != '/') return fail(Error::InvalidRules);
        *tab = '\0';
        const auto hostLength = static_cast<std::uint32_t>(tab - (line + 1));
        pathRules[checkIndex(pathRuleCount++, counts->pathRules)] =
            HostPathRule{restOffset, hostLength, restOffset + hostLength + 1, restLength - hostLength - 1,
                         headOf(tab + 1, restLength - hostLength - 1)};
        break;
      }
      default: return fail(Error::InvalidRules);
    }
    start += lineLength + 1;
  }
  rules.blockedHosts_.spreadOut(bytes);
  rules.exceptionHosts_.spreadOut(bytes);

  const auto kept = orderPathRules(bytes, pathRules.get(), pathRuleCount);
  VELL_TRY(kept);
  std::size_t hostCount = 0;
  for (std::size_t i = 0; i < *kept; ++i) hostCount += i == 0 || pathRules[i].hostOffset != pathRules[i - 1].hostOffset;
  if (!rules.pathHosts_.reserve(hostCount, true)) return fail(Error::OutOfMemory);
  for (std::size_t first = 0, end = 0; first < *kept; first = end) {
    const HostPathRule& head = pathRules[first];
    for (end = first + 1; end < *kept && pathRules[end].hostOffset == head.hostOffset; ++end) {
    }
    const std::uint32_t slot = rules.pathHosts_.insert(bytes, head.hostOffset, head.hostLength);
    rules.pathHosts_.run(slot) = HostTable::Run{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
  }
  rules.pathHosts_.spreadOut(bytes);

  rules.text_ = std::move(text);
  rules.pathRules_ = std::move(pathRules);
  rules.blockedCount_ = counts->blocked;
  rules.exceptionCount_ = counts->exceptions;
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
