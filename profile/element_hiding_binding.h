// The request-filter plug-in's binding to the web engine, as far as loads
// and restores ask: a filter plug-in is bound and its request policy has
// (or has not) reached the engine.
#pragma once

#include <cstdint>

namespace vell {

struct ElementHidingBinding {
  std::uint8_t filterPluginBound;
  std::uint8_t requestPolicyDelivered;
};

// Loads and restores wait while a bound filter's policy has not been delivered.
inline bool isRequestFilterGateClosed(const ElementHidingBinding& binding) {
  return binding.filterPluginBound != 0 && binding.requestPolicyDelivered == 0;
}

}  // namespace vell
