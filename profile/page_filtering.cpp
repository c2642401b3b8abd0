/*
 * Binds one plugin's rules file to the request engine and manages the hosts on which that plugin
 * is paused. The rules file is split into request lines, which go to the engine as text, and
 * element-hiding rules, which become a script; paused hosts are added to both. The chosen plugin
 * lives in the binding shared through the context, whose active flag records that the engine
 * accepted its rules. A plugin must be applied before sites can be paused for it or the filter
 * state of an address looked up. The paused list itself is kept in the plugin's settings under one
 * key.
 */
#include "profile/page_filtering.h"

#include <cstring>

#include "common/text.h"
#include "profile/origin.h"
#include "profile/plugin_settings.h"
#include "profile/profile_paths.h"
#include "profile/uri.h"

namespace vell {
namespace {

constexpr std::string_view kPausedSitesKey = "pausedSites";
constexpr std::size_t kRulesPathCapacity = 4096;
constexpr std::size_t kSettingsTextCapacity = 2 * kPluginSettingsLimit + 512;
constexpr std::size_t kFilterArenaLimit = 4u << 20;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// Printable ASCII without the characters that could end a CSS rule, start an at-rule or begin an
// escape. A tab is refused too, so a line with a second tab fails here.
bool isSelectorByte(char c) {
  return c >= 0x20 && c <= 0x7E && c != '@' && c != '\\' && c != '{' && c != '}' && c != ';';
}

bool isValidSelector(std::string_view selector) {
  if (selector.empty() || selector.size() > kSelectorLimit) return false;
  for (char c : selector) {
    if (!isSelectorByte(c)) return false;
  }
  return true;
}

// The path is matched without query or fragment, hence no '?' or '#'; the lower limit 0x21 also
// keeps spaces out.
bool isValidBlockedPath(std::string_view path) {
  if (path.empty() || path.size() > kBlockedPathLimit || path.front() != '/') return false;
  for (char c : path) {
    if (c < 0x21 || c > 0x7E || c == '?' || c == '#') return false;
  }
  return true;
}

// "<host><TAB><rest>" after the kind byte; none without a tab or a valid host.
std::optional<std::string_view> hostAndRest(std::string_view body, std::string_view& host) {
  // Splits at the first tab: "example.com", a tab and ".ad" give the host example.com and the rest
  // ".ad". The host is a slice of the line, not a copy.
  std::size_t tab = body.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  host = body.substr(0, tab);
  if (!isValidHostName(host)) return std::nullopt;
  return body.substr(tab + 1);
}

// The rules file split in one pass: request lines appended to `requestRules`
// (slices would only be copied once more), element-hiding rules kept as
// slices of the file text.
struct ParsedRules {
  char* requestRules = nullptr;
  std::size_t requestLength = 0;
  // Room for kElementHidingRuleLimit entries; their host and selector point into the file text,
  // which must live as long as they do.
  ElementHidingRule* hiding = nullptr;
  std::size_t hidingCount = 0;
  std::size_t requestLineCount = 0;
};

// Needs a trimmed, non-empty line, because the first byte picks the kind: '#' is a comment, '+'
// hides elements, '-' names a host and '@' a path on a host. A single bad line fails the whole
// file, so a rules file is never applied in part.
Status parseRuleLine(std::string_view line, ParsedRules& parsed) {
  std::string_view host;
  switch (line.front()) {
    case '#':
      return {};
    case '+': {
      auto selector = hostAndRest(line.substr(1), host);
      if (!selector || !isValidSelector(*selector)) return fail(Error::InvalidRules);
      // Checked before the write, as the array has exactly this many places.
      if (parsed.hidingCount == kElementHidingRuleLimit) return fail(Error::InvalidRules);
      parsed.hiding[parsed.hidingCount++] = ElementHidingRule{host, *selector};
      return {};
    }
    case '-':
      if (!isValidHostName(line.substr(1))) return fail(Error::InvalidRules);
      break;
    case '@': {
      auto path = hostAndRest(line.substr(1), host);
      if (!path || !isValidBlockedPath(*path)) return fail(Error::InvalidRules);
      break;
    }
    default:
      return fail(Error::InvalidRules);
  }
  // Request lines keep their kind byte and get a plain line feed, whatever line ending the file
  // used.
  std::memcpy(parsed.requestRules + parsed.requestLength, line.data(), line.size());
  parsed.requestLength += line.size();
  parsed.requestRules[parsed.requestLength++] = '\n';
  ++parsed.requestLineCount;
  return {};
}

Result<std::size_t> composeRulesPath(const ElementHidingBinding& binding, char (&path)[kRulesPathCapacity]) {
  // The rules file sits beside the plugin's entry file: with '/' as separator, "/p/a/main.js" and
  // "rules.txt" give "/p/a/rules.txt". An entry path without a separator has no folder to use and
  // is refused.
  std::size_t cut = binding.entryPath.rfind(kPathSeparator);
  if (cut == std::string_view::npos) return fail(Error::InvalidRules);
  FixedText<kRulesPathCapacity - 1> text;
  char separator[1] = {kPathSeparator};
  if (!text.assign(binding.entryPath.substr(0, cut)) || !text.append(std::string_view(separator, 1)) ||
      !text.append(binding.rulesFile)) {
    return fail(Error::NoSpaceLeft);
  }
  // The extra byte carries the NUL, which the path needs because it is passed on without a length.
  std::memcpy(path, text.c_str(), text.size() + 1);
  return text.size();
}

Result<const json::Value*> readBoundSettings(Arena& arena, const PageFilterContext& context,
                                             std::string_view pluginId) {
  return readPluginSettings(*context.stores, arena, *context.files, pluginId);
}

// The settings object with "pausedSites" set to `hosts`: in its place when
// present, else last.
Result<const json::Value*> withPausedSites(Arena& arena, const json::Value& settings,
                                           std::span<const std::string_view> hosts) {
  // The new object is written as text and parsed again, so the result is an ordinary settings
  // value. The buffer comes from the arena and so outlasts this call, as the parsed value may
  // refer to it.
  char* buffer = static_cast<char*>(arena.allocate(kSettingsTextCapacity, 1));
  if (buffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(buffer, kSettingsTextCapacity);
  auto writeHosts = [&] {
    writer.key(kPausedSitesKey);
    writer.beginArray();
    for (std::string_view host : hosts) writer.string(host);
    writer.endArray();
  };
  bool written = false;
  writer.beginObject();
  // The other members are copied in their order, so a change to the paused list leaves the
  // plugin's remaining settings alone.
  for (const json::Member& member : settings.members()) {
    if (member.name() == kPausedSitesKey) {
      writeHosts();
      written = true;
      continue;
    }
    writer.key(member.name());
    writer.value(member.value());
  }
  if (!written) writeHosts();
  writer.endObject();
  auto length = writer.finish();
  // The buffer has a fixed size, so running out of it means the settings are too large, not that
  // memory is short.
  if (!length) return fail(length.error() == Error::NoSpaceLeft ? Error::TooLarge : length.error());
  return json::parse(std::string_view(buffer, *length), arena);
}

// Pushes the rules of `paused`; false when the file failed or the engine refused.
Result<bool> sendRules(Arena& arena, const PageFilterContext& context, std::span<const std::string_view> paused) {
  auto rules = loadElementHidingRules(arena, *context.files, *context.binding, paused);
  if (!rules) return fail(rules.error());
  return context.engine->setRequestPolicy(rules->requestRules.data(), rules->script.data());
}

}  // namespace

// The first match in table order wins, and later plugins that also qualify are ignored. A plugin
// must be enabled, hold the network filter permission and name a rules file. Without a match the
// binding comes back with present 0.
ElementHidingBinding findRequestFilterPlugin(const PluginTable& plugins) {
  for (std::size_t i = 0; i < plugins.count; ++i) {
    const PluginSlot& slot = pluginSlot(plugins, i);
    if (!isPluginEnabled(slot) || !slotGrants(slot, Permission::NetworkFilter) || slot.rulesFile[0] == '\0') continue;
    ElementHidingBinding binding;
    binding.pluginId = boundedFieldText(slot.id);
    binding.entryPath = boundedFieldText(slot.entryPath);
    binding.rulesFile = boundedFieldText(slot.rulesFile);
    binding.present = 1;
    return binding;
  }
  return ElementHidingBinding{};
}

void applyRequestFilterPlugin(const PageFilterContext& context, const ElementHidingBinding& binding) {
  ElementHidingBinding& stored = *context.binding;
  // With no plugin before or after, the engine has nothing to change and is not called.
  if (binding.present == 0 && stored.present == 0) return;
  stored = binding;
  // Cleared before the work starts, so each early return below leaves the binding present but not
  // active. activeFilterHost then reports no filter, and setFilterSitePaused can still activate it
  // later.
  stored.active = 0;
  if (binding.present == 0) {
    (void)context.engine->setRequestPolicy("", "");
    return;
  }
  // Settings, file text and script are needed just until the engine call returns, so they share an
  // arena local to this call.
  Arena arena(kFilterArenaLimit);
  auto settings = readBoundSettings(arena, context, stored.pluginId);
  if (!settings) return;
  auto paused = readPausedSites(**settings);
  if (!paused) return;
  auto rules = loadElementHidingRules(arena, *context.files, stored, paused->view());
  if (!rules) return;
  stored.active = context.engine->setRequestPolicy(rules->requestRules.data(), rules->script.data()) ? 1 : 0;
}

// A missing list means no paused site, but a list that is no array, is too long or has one bad
// host fails as a whole. The length test comes before the loop and keeps the writes inside the
// fixed array. The hosts are views into the settings, which must outlive the result.
Result<PausedSites> readPausedSites(const json::Value& settings) {
  PausedSites sites;
  const json::Value* member = settings.find(kPausedSitesKey);
  if (member == nullptr) return sites;
  if (!member->isArray() || member->size() > kPausedSiteLimit) return fail(Error::InvalidRules);
  for (const json::Value& element : member->elements()) {
    if (!element.isString() || !isValidHostName(element.string())) return fail(Error::InvalidRules);
    sites.hosts[sites.count++] = element.string();
  }
  return sites;
}

Result<FilterRules> loadElementHidingRules(Arena& arena, FileAccess& files, const ElementHidingBinding& binding,
                                           std::span<const std::string_view> paused) {
  // Composes the path, reads the file into the arena, sorts its lines by kind, then appends the
  // paused hosts and builds the script. Callers hand the result to the engine as bare pointers, so
  // both texts have to end with a NUL.
  char path[kRulesPathCapacity];
  auto pathLength = composeRulesPath(binding, path);
  if (!pathLength) return fail(pathLength.error());
  char* text = static_cast<char*>(arena.allocate(kRulesFileCapacity, 1));
  if (text == nullptr) return fail(Error::OutOfMemory);
  auto length = files.readWholeFileNoLink(path, text, kRulesFileCapacity);
  if (!length) return fail(Error::InvalidRules);

  std::size_t pausedBytes = 0;
  for (std::string_view host : paused) pausedBytes += host.size() + 2;
  ParsedRules parsed;
  parsed.requestRules = static_cast<char*>(arena.allocate(*length + pausedBytes + 1, 1));
  parsed.hiding = arena.allocateArray<ElementHidingRule>(kElementHidingRuleLimit);
  if (parsed.requestRules == nullptr || parsed.hiding == nullptr) return fail(Error::OutOfMemory);

  std::string_view rest(text, *length);
  while (!rest.empty()) {
    // Either byte ends a line. A CR LF pair therefore yields an empty line between the two, which
    // is skipped below.
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = trimSpacesAndTabs(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty()) VELL_TRY(parseRuleLine(line, parsed));
  }
  // A file with nothing but comments and blank lines counts as broken, not as an empty rule set.
  if (parsed.hidingCount == 0 && parsed.requestLineCount == 0) return fail(Error::InvalidRules);
  // Paused hosts follow the file's own lines as '!' lines. parseRuleLine refuses that kind, so a
  // file cannot pause a site itself.
  for (std::string_view host : paused) {
    parsed.requestRules[parsed.requestLength++] = '!';
    std::memcpy(parsed.requestRules + parsed.requestLength, host.data(), host.size());
    parsed.requestLength += host.size();
    parsed.requestRules[parsed.requestLength++] = '\n';
  }
  // Measured with the paused lines included, so pausing one more site can be what exceeds the
  // limit.
  if (parsed.requestLength > kRequestRulesTextLimit) return fail(Error::InvalidRules);
  parsed.requestRules[parsed.requestLength] = '\0';

  FilterRules rules;
  rules.requestRules = std::string_view(parsed.requestRules, parsed.requestLength);
  // A default string_view would have a null data(); the empty literal gives the engine a readable
  // empty text when there are no hiding rules.
  rules.script = std::string_view("", 0);
  if (parsed.hidingCount > 0) {
    auto script = buildElementHidingScript(
        arena, std::span<const ElementHidingRule>(parsed.hiding, parsed.hidingCount), paused);
    if (!script) return fail(script.error());
    rules.script = *script;
  }
  return rules;
}

// Makes one call expression from the shared function text and two JSON arguments, such as
// ([{"host":"a.com","selector":".ad"}],["b.com"]); after the function. Writing both through the
// JSON writer keeps quotes in a selector from ending its string.
Result<std::string_view> buildElementHidingScript(Arena& arena, std::span<const ElementHidingRule> rules,
                                                  std::span<const std::string_view> paused) {
  // Each byte escapes to at most six; the members and punctuation take 32 a rule.
  std::size_t capacity = 3;
  // The fixed part of a rule, {"host":"","selector":""} and a comma, takes 26 bytes, so 32 leaves
  // a little over.
  for (const ElementHidingRule& rule : rules) capacity += 6 * (rule.host.size() + rule.selector.size()) + 32;
  char* rulesBuffer = static_cast<char*>(arena.allocate(capacity, 1));
  if (rulesBuffer == nullptr) return fail(Error::OutOfMemory);
  json::Writer writer(rulesBuffer, capacity);
  writer.beginArray();
  for (const ElementHidingRule& rule : rules) {
    writer.beginObject();
    writer.member("host", rule.host);
    writer.member("selector", rule.selector);
    writer.endObject();
  }
  writer.endArray();
  auto rulesLength = writer.finish();
  if (!rulesLength) return fail(Error::OutOfMemory);
  auto pausedList = writeOriginList(arena, paused);
  if (!pausedList) return fail(pausedList.error());

  std::string_view function = elementHidingFunctionText();
  // Adds up the chunks put below: the function, "(", the rules, ",", the paused list and ");". A
  // change to one side needs the same change on the other, as put does not check the room.
  std::size_t total = function.size() + 1 + *rulesLength + 1 + pausedList->size() + 2;
  char* script = static_cast<char*>(arena.allocate(total + 1, 1));
  if (script == nullptr) return fail(Error::OutOfMemory);
  std::size_t at = 0;
  auto put = [&](std::string_view chunk) {
    std::memcpy(script + at, chunk.data(), chunk.size());
    at += chunk.size();
  };
  put(function);
  put("(");
  put(std::string_view(rulesBuffer, *rulesLength));
  put(",");
  put(*pausedList);
  put(");");
  script[at] = '\0';
  return std::string_view(script, at);
}

std::string_view filterSiteStateWord(FilterSiteState state) {
  // The state's number is the index, so the words must stay in the order of the enum's values.
  static constexpr std::string_view kWords[] = {"filtering", "paused", "inherited"};
  return kWords[checkIndex(static_cast<std::size_t>(state), std::size(kWords))];
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address's host, percent-decoded, without one trailing '.', in lower
// case; none when it is not a valid host name.
std::optional<std::string_view> filterableHost(Arena& arena, std::string_view address) {
  auto parts = parseUri(address);
  if (!parts || parts->host.empty()) return std::nullopt;
  std::string_view raw = parts->host;
  // Decoding never lengthens the text, so the raw size plus the NUL is enough.
  char* host = static_cast<char*>(arena.allocate(raw.size() + 1, 1));
  if (host == nullptr) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Both digits must lie inside the host. A broken escape such as "%4" at the end is copied as
    // it is, and its '%' then fails the host name check. "Ex%41mple.COM." ends up as
    // "example.com".
    if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      host[length++] = static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
      continue;
    }
    host[length++] = raw[i];
  }
  // Just one dot goes: "a.com.." still ends in an empty label and is refused.
  if (length > 0 && host[length - 1] == '.') --length;
  for (std::size_t i = 0; i < length; ++i) host[i] = asciiLower(host[i]);
  host[length] = '\0';
  std::string_view view(host, length);
  if (!isValidHostName(view)) return std::nullopt;
  return view;
}

// "example.com" is a parent of "ads.example.com" but not of "badexample.com", where the byte
// before the match is no '.'. A host is not its own parent, and the strict size test also keeps
// the index from wrapping.
bool isParentOf(std::string_view parent, std::string_view host) {
  return parent.size() < host.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.';
}

}  // namespace

Result<FilterSiteStatus> activeFilterHost(Arena& arena, const PageFilterContext& context, std::string_view address) {
  FilterSiteStatus status;
  const ElementHidingBinding& binding = *context.binding;
  // No active filter and an address without a usable host are normal answers with found still
  // false; unreadable settings are an error.
  if (binding.present == 0 || binding.active == 0) return status;
  auto host = filterableHost(arena, address);
  if (!host) return status;
  auto settings = readBoundSettings(arena, context, binding.pluginId);
  if (!settings) return fail(settings.error());
  auto paused = readPausedSites(**settings);
  if (!paused) return fail(paused.error());
  bool listed = false;
  std::optional<std::string_view> parent;
  for (std::string_view pausedHost : paused->view()) {
    if (pausedHost == *host) listed = true;
    else if (isParentOf(pausedHost, *host) && (!parent || pausedHost.size() > parent->size())) parent = pausedHost;
  }
  std::string_view pluginId = arena.copyText(binding.pluginId);
  if (pluginId.data() == nullptr) return fail(Error::OutOfMemory);
  status.found = true;
  status.pluginId = pluginId;
  status.host = *host;
  // A paused parent outranks the host's own entry, because removing that entry alone would not
  // resume filtering there.
  status.state = parent ? FilterSiteState::Inherited : listed ? FilterSiteState::Paused : FilterSiteState::Filtering;
  status.pausedBy = parent;
  return status;
}

Result<FilterStatus> getFilterStatus(Arena& arena, const PageFilterContext& context, std::string_view callerId) {
  FilterStatus status;
  const ElementHidingBinding& binding = *context.binding;
  status.preferred = binding.present != 0 && binding.pluginId == callerId;
  status.active = status.preferred && binding.active != 0;
  // Reads the caller's own settings, so a plugin that is not the bound one still sees its paused
  // list, with preferred and active false.
  auto settings = readPluginSettings(*context.stores, arena, *context.files, callerId);
  if (!settings) return fail(settings.error());
  auto paused = readPausedSites(**settings);
  if (!paused) return fail(paused.error());
  status.exceptions = *paused;
  return status;
}

Result<FilterSiteParams> parseFilterSiteParams(const json::Value& params) {
  if (!params.isObject()) return fail(Error::InvalidParams);
  FilterSiteParams parsed;
  VELL_TRY(json::readObject(params, {json::text("host", parsed.host), json::boolean("enabled", parsed.enabled)}));
  return parsed;
}

// Enabling takes the host off the paused list, disabling puts it on; repeating either leaves the
// list as it was. Only the bound plugin may do this, even while its rules are not active. Engine
// and settings are changed last, once everything that can be prepared has succeeded.
Status setFilterSitePaused(Arena& arena, const PageFilterContext& context, std::string_view callerId,
                           const FilterSiteParams& params) {
  ElementHidingBinding& binding = *context.binding;
  if (binding.present == 0 || binding.pluginId != callerId) return fail(Error::NotSelected);
  // Lowered first because isValidHostName refuses capitals: " Example.COM " becomes "example.com".
  std::string_view trimmedHost = trimSpacesAndTabs(params.host);
  char* lowered = static_cast<char*>(arena.allocate(trimmedHost.size() + 1, 1));
  if (lowered == nullptr) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < trimmedHost.size(); ++i) lowered[i] = asciiLower(trimmedHost[i]);
  lowered[trimmedHost.size()] = '\0';
  std::string_view host(lowered, trimmedHost.size());
  if (!isValidHostName(host)) return fail(Error::InvalidHost);

  auto settings = readPluginSettings(*context.stores, arena, *context.files, callerId);
  if (!settings) return fail(settings.error());
  auto old = readPausedSites(**settings);
  if (!old) return fail(old.error());
  PausedSites next;
  bool listed = false;
  for (std::string_view pausedHost : old->view()) {
    if (pausedHost == host) listed = true;
    // Pausing keeps all old entries, enabling leaves out just this host, so the copy cannot
    // outgrow the old list.
    if (!params.enabled || pausedHost != host) next.hosts[next.count++] = pausedHost;
  }
  if (!params.enabled && !listed) {
    // Tested only when a host is to be added, so a full list can still be shortened or repeated.
    if (next.count == kPausedSiteLimit) return fail(Error::LimitExceeded);
    next.hosts[next.count++] = host;
  }

  // The rules and the new settings are built before either is put to use, so a failure here
  // changes nothing.
  auto rules = loadElementHidingRules(arena, *context.files, binding, next.view());
  if (!rules) return fail(rules.error());
  auto updated = withPausedSites(arena, **settings, next.view());
  if (!updated) return fail(updated.error());
  // The engine goes before the save: when it refuses the rules, the stored list still holds the
  // old hosts.
  if (!context.engine->setRequestPolicy(rules->requestRules.data(), rules->script.data())) {
    return fail(Error::IOError);
  }
  Status saved = writePluginSettings(*context.stores, arena, *context.files, callerId, **updated);
  // The engine already runs with the new list at this point, so the old one is sent again to match
  // the settings that stayed. Its result is dropped, and the caller gets the error of the save.
  if (!saved) {
    (void)sendRules(arena, context, old->view());
    return saved;
  }
  // Also turns on a binding that applyRequestFilterPlugin had left inactive, since the engine has
  // now accepted its rules.
  binding.active = 1;
  return {};
}

}  // namespace vell
