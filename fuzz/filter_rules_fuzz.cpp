// The filter plug-in's rules file on arbitrary text: every request rules text
// the browser accepts parses as the request filter bundle reads it, with the
// same numbers of blocked hosts, host-and-path rules and paused sites.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bundle/request_rules.h"
#include "common/defect.h"
#include "profile/page_filtering.h"

namespace {

// Serves the input as the rules file for whatever path is asked, loads it through the browser's
// loader with a fixed binding and two paused sites, and then parses the resulting request rules
// with the bundle's parser. Lines are counted here by their first character, and these counts must
// match the bundle's.
class OneFile final : public vell::FileAccess {
 public:
  // Keeps only the pointer, so the input must outlive this object.
  OneFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  vell::Result<std::size_t> readWholeFile(const char*, char* buffer, std::size_t capacity) override {
    // A size equal to the capacity is refused because the terminator needs one more byte: a
    // capacity of 10 takes at most 9.
    if (size_ >= capacity) return vell::fail(vell::Error::TooLarge);
    // An empty input may come with a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (size_ > 0) std::memcpy(buffer, data_, size_);
    buffer[size_] = '\0';
    return size_;
  }
  vell::Result<std::size_t> readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) override {
    auto length = readWholeFile(path, buffer, capacity);
    // The search covers the counted length only, so the added terminator is not mistaken for a NUL
    // in the file.
    if (length && std::memchr(buffer, '\0', *length) != nullptr) return vell::fail(vell::Error::InvalidText);
    return length;
  }
  vell::Status replaceFile(const char*, std::string_view) override { return vell::fail(vell::Error::WriteFailed); }
  vell::Status moveReplacing(const char*, const char*) override { return vell::fail(vell::Error::WriteFailed); }
  std::size_t listSubfolders(const char*, char*, std::size_t, std::size_t) override { return 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OneFile file(data, size);
  vell::ElementHidingBinding binding;
  binding.pluginId = "acme.filter";
  binding.entryPath = "/plugins/acme/acme.exe";
  binding.rulesFile = "list.rules";
  binding.present = 1;
  std::string_view paused[] = {"quiet.test", "a.b.test"};
  vell::Arena arena;
  auto rules = vell::loadElementHidingRules(arena, file, binding, paused);
  if (!rules) return 0;
  std::string_view text = rules->requestRules;
  vell::check(text.size() <= vell::kRequestRulesTextLimit, "a rules text past its limit");
  std::size_t blocked = 0, paths = 0, exceptions = 0;
  // The step relies on a line feed ending every line, the last included, since npos + 1 wraps to
  // 0. For "-a\n@b\n" the positions are 0, 3 and 6, where it stops.
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text[at] == '-') ++blocked;
    else if (text[at] == '@') ++paths;
    else if (text[at] == '!') ++exceptions;
    else vell::defect("a request rule line of an unknown kind");
  }
  auto parsed = vell::parseRequestRulesText(text);
  vell::check(parsed.ok(), "the bundle refuses an accepted rules text");
  vell::check(parsed->blockedCount() == blocked && parsed->pathRuleCount() == paths &&
                  parsed->exceptionCount() == exceptions,
              "the bundle counts the rules differently");
  // An empty script is accepted, as rules may hold nothing to hide.
  vell::check(rules->script.empty() || rules->script.starts_with(vell::elementHidingFunctionText()),
              "a script without the element-hiding function");
  return 0;
}
