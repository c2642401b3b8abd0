/*
 * Maps a stage to its word by using the enum value as a table index, so both keep one order; a
 * value past 13 reads as "off".
 */
#include "core/self_test_state.h"

namespace vell {

std::string_view smokeStageName(SmokeStage stage) {
  static constexpr std::string_view kNames[] = {"off",          "first", "second",  "load_tabs", "settle",
                                                "warm_prepare", "warm",  "restore", "back",      "forward",
                                                "plugin",       "download", "crash", "recover"};
  auto index = static_cast<std::size_t>(stage);
  return index < std::size(kNames) ? kNames[index] : std::string_view("off");
}

}  // namespace vell
