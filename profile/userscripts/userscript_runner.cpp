/*
 * Runs the enabled scripts that match a page's address, one after another in install order. The
 * address is split once into prefix and path, and each slot's patterns are tested against these. A
 * matching script does not touch the page itself: the sandbox records DOM operations, which are
 * turned into JSON and given to the bridge before the next script runs. Failures end up in the
 * slot's last error.
 */
#include "profile/userscripts/userscript_runner.h"

#include <memory>
#include <new>

#include "common/json.h"
#include "common/text.h"
#include "luasandbox/lua_sandbox.h"

namespace vell {
namespace {

constexpr std::size_t kAddressCapacity = 4096;

bool pathMatches(const UserScriptSlot& slot, const UserScriptPattern& pattern, std::string_view path) {
  const std::string_view patternPath = slot.pathOf(pattern);
  return pattern.wildcard ? path.starts_with(patternPath) : path == patternPath;
}

bool operationsAreUtf8(std::span<const DomOperation> operations) {
  for (const DomOperation& operation : operations) {
    if (!isValidUtf8(fieldText(operation.selector)) || !isValidUtf8(fieldText(operation.value))) return false;
  }
  return true;
}

// The longest body these operations can give: every byte escaped as six.
std::size_t domOperationsTextBound(std::span<const DomOperation> operations) {
  std::size_t bound = 2;  // [ ]
  for (const DomOperation& operation : operations) {
    // The 64 covers keys, quotes, punctuation and the kind number. A selector of 1 byte and a
    // value of 2 give 6 * 3 + 64 = 82, and 84 with the brackets.
    bound += 6 * (fieldText(operation.selector).size() + fieldText(operation.value).size()) + 64;
  }
  return bound;
}

void setLastError(UserScriptSlot& slot, std::string_view text) {
  // Uses the same capacity as the sandbox, so the text with its NUL must fit in 160 bytes.
  check(copyToField(slot.lastError, kUserScriptErrorCapacity, text), "fixed error text too long");
}

void runOneScript(UserScriptSlot& slot, const char* address, LuaPageBridge& bridge, EngineView* view) {
  DomOperation operations[kMaxDomOperations];
  const int count = runUserscript(slot.source.get(), address, operations, slot.lastError, kUserScriptErrorCapacity);
  // Without recorded operations there is nothing to apply, and the error field stays as the run
  // left it.
  if (count <= 0) return;
  const std::span<const DomOperation> recorded(operations, static_cast<std::size_t>(count));
  // Scripts choose these bytes freely, so they are tested before they go into JSON text.
  if (!operationsAreUtf8(recorded)) {
    setLastError(slot, "DOM arguments must be UTF-8");
    return;
  }
  // The extra byte is for the NUL added below; the writer is told one byte less.
  const std::size_t capacity = domOperationsTextBound(recorded) + 1;
  std::unique_ptr<char[]> body(new (std::nothrow) char[capacity]);
  if (body == nullptr) return;
  auto length = writeDomOperations(recorded, body.get(), capacity - 1);
  if (!length) return;
  body[*length] = '\0';
  if (!bridge.applyLuaDom(view, body.get())) setLastError(slot, "WebKit DOM bridge unavailable");
}

}  // namespace

SplitAddress splitMatchUrl(std::string_view address) {
  std::size_t schemeLength = 0;
  if (address.size() >= 8 && address.starts_with("https://")) {
    schemeLength = 8;
  } else if (address.starts_with("http://")) {
    schemeLength = 7;
  } else {
    return {{}, {}, false};
  }
  const std::size_t slash = address.find('/', schemeLength);
  if (slash == std::string_view::npos) return {{}, {}, false};
  std::string_view path = address.substr(slash);
  path = path.substr(0, path.find_first_of("#?"));
  return {address.substr(0, slash), path, true};
}

bool matchUserScriptPatterns(const UserScriptSlot& slot, std::string_view prefix, std::string_view path) {
  bool matched = false;
  for (std::uint32_t i = 0; i < slot.patternCount; ++i) {
    const UserScriptPattern& pattern = slot.patterns[i];
    // The prefix is compared as text apart from ASCII case, so a pattern that names a port matches
    // only addresses that show it.
    if (!asciiEqualsIgnoreCase(slot.prefixOf(pattern), prefix) || !pathMatches(slot, pattern, path)) continue;
    // An exclusion wins wherever it stands in the list, which is why a match does not end the
    // loop.
    if (pattern.exclude) return false;
    matched = true;
  }
  return matched;
}

Result<std::size_t> writeDomOperations(std::span<const DomOperation> operations, char* buffer, std::size_t capacity) {
  json::Writer writer(buffer, capacity);
  writer.beginArray();
  for (const DomOperation& operation : operations) {
    writer.beginObject();
    writer.member("kind", static_cast<std::int32_t>(operation.kind));
    writer.member("selector", fieldText(operation.selector));
    writer.member("value", fieldText(operation.value));
    writer.endObject();
  }
  writer.endArray();
  return writer.finish();
}

void runUserScriptsAtFinish(UserScriptRegistry& registry, LuaPageBridge& bridge, EngineView* view) {
  if (registry.count() == 0) return;
  char address[kAddressCapacity];
  // If the bridge writes nothing, the address reads as empty and the split below is invalid, so no
  // script runs.
  address[0] = '\0';
  bridge.copyCommittedUrl(view, address, sizeof address);
  const SplitAddress split = splitMatchUrl(fieldText(address));
  if (!split.valid) return;
  for (std::size_t i = 0; i < registry.count(); ++i) {
    UserScriptSlot& slot = registry.slot(i);
    if (slot.enabled && matchUserScriptPatterns(slot, split.prefix, split.path)) {
      // The script receives the whole address, with the query and fragment that matching left out.
      runOneScript(slot, address, bridge, view);
    }
  }
}

}  // namespace vell
