// The session file reader on arbitrary text: a text it accepts holds only
// what the restore may take, and writing it back gives a text it accepts again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/defect.h"
#include "common/text.h"
#include "core/session_file.h"
#include "profile/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= vell::kSessionFileCapacity) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vell::Arena arena(64u << 20);
  auto saved = std::make_unique<vell::SavedSession>();
  if (!vell::parseSessionText(text, arena, *saved)) return 0;
  vell::check(saved->tabCount <= vell::kMaxSessionTabs && saved->groupCount <= vell::kMaxTabGroups, "too many");
  vell::check(!saved->hasSelected || saved->selected < saved->tabCount, "selected past the tabs");
  for (std::size_t i = 0; i < saved->tabCount; ++i) {
    vell::check(vell::isAcceptableAddress(saved->tabs[i].url), "unacceptable address read");
    vell::check(saved->tabs[i].title.size() < 512 && vell::isValidUtf8(saved->tabs[i].title), "bad title read");
  }
  vell::SessionSnapshot snapshot;
  snapshot.tabs = std::span<const vell::SessionTab>(saved->tabs, saved->tabCount);
  snapshot.groups = std::span<const vell::SessionGroup>(saved->groups, saved->groupCount);
  snapshot.selected = saved->selected;
  snapshot.hasSelected = saved->hasSelected;
  auto buffer = std::make_unique<char[]>(vell::kSessionFileCapacity);
  auto length = vell::buildSessionText(snapshot, buffer.get(), vell::kSessionFileCapacity - 1);
  if (!length) return 0;  // escapes may make the text longer than the file limit
  vell::Arena again(64u << 20);
  auto reread = std::make_unique<vell::SavedSession>();
  vell::check(vell::parseSessionText(std::string_view(buffer.get(), *length), again, *reread),
              "a written session does not read back");
  vell::check(reread->tabCount == saved->tabCount, "tab count changed");
  return 0;
}
