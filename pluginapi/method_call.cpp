/*
 * Reads request parameters and renders bounded texts for the method handlers. Reader faults are
 * folded into one InvalidParams error, while a text that breaks its field's bounds is treated as a
 * defect.
 */
#include "pluginapi/method_call.h"

#include <charconv>
#include <cstring>

#include "common/defect.h"

namespace vell {

Status readParams(const json::Value* params, std::span<const json::Field> fields) {
  if (params == nullptr || !params->isObject()) return fail(Error::InvalidParams);
  if (!json::readObject(*params, fields).ok()) return fail(Error::InvalidParams);
  return {};
}

bool paramsAreEmpty(const json::Value* params) {
  // A "params" that is JSON null is neither absent nor an object, so it is refused.
  return params == nullptr || (params->isObject() && params->size() == 0);
}

Result<std::uint32_t> parseIdParams(const json::Value* params) {
  std::uint32_t id = 0;
  VELL_TRY(readParams(params, {integerParam("id", id)}));
  return id;
}

TabIdText formatTabIdText(std::uint64_t tabId) {
  // A 64-bit id has at most 20 digits, so with "t-" the text needs at most 22 bytes, exactly what
  // TabIdText holds.
  char digits[24] = {'t', '-'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, tabId).ptr;
  TabIdText text;
  check(text.assign(std::string_view(digits, static_cast<std::size_t>(end - digits))), "tab id text too long");
  return text;
}

std::string_view requireBoundedUrl(const char (&address)[4097]) {
  const void* nul = std::memchr(address, '\0', sizeof address);
  check(nul != nullptr, "address field without its terminator");
  return {address, static_cast<std::size_t>(static_cast<const char*>(nul) - address)};
}

}  // namespace vell
