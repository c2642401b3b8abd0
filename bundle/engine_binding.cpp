/*
 * Fills a stage's function table by asking the caller's lookup for each listed name. The name
 * lists expand to one early return per function, so true means that the whole table is filled.
 */
#include "bundle/engine_binding.h"

namespace vell {
namespace {

template <typename Pointer>
bool bindOne(EngineLookup lookup, EngineLibrary library, const char* name, Pointer& slot) {
  const EngineFunction found = lookup(library, name);
  if (found == nullptr) return false;
  slot = reinterpret_cast<Pointer>(found);
  return true;
}

}  // namespace

bool bindFirstStage(EngineLookup lookup, FirstStageFunctions& functions) {
// The text looked up and the field filled come from the same token, so they cannot drift apart.
// The second stage uses this macro too.
#define VELL_BIND_WEBKIT(name) \
  if (!bindOne(lookup, EngineLibrary::WebKit, #name, functions.name)) return false;
  VELL_BUNDLE_FIRST_STAGE_NAMES(VELL_BIND_WEBKIT)
  return true;
}

bool bindSecondStage(EngineLookup lookup, SecondStageFunctions& functions) {
#define VELL_BIND_JAVASCRIPTCORE(name) \
  if (!bindOne(lookup, EngineLibrary::JavaScriptCore, #name, functions.name)) return false;
  VELL_BUNDLE_SECOND_STAGE_WEBKIT_NAMES(VELL_BIND_WEBKIT)
  VELL_BUNDLE_SECOND_STAGE_JAVASCRIPTCORE_NAMES(VELL_BIND_JAVASCRIPTCORE)
  return true;
#undef VELL_BIND_WEBKIT
#undef VELL_BIND_JAVASCRIPTCORE
}

}  // namespace vell
