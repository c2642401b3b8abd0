/*
 * Joins fixed wording with a script's name, and for enabling also its patterns, into the texts the
 * user confirms. Both builders stop at the first piece that does not fit, so a text is complete
 * only when they return true.
 */
#include "profile/userscripts/userscript_dialogs.h"

#include "common/display_text.h"

namespace vell {
bool buildEnableDialogText(const UserScriptSlot& slot, EnableDialogText& text) {
  text.clear();
  auto append = [&text](std::string_view piece) { return text.append(piece); };
  if (!text.append("“") || !appendShownText(append, slot.nameText()) ||
      !text.append("”可修改以下匹配网页的内容。允许启用？\n\n")) {
    return false;
  }
  for (std::uint32_t i = 0; i < slot.patternCount; ++i) {
    const UserScriptPattern& pattern = slot.patterns[i];
    // The final star was cut from the stored path, so it is put back here: "/a" with `wildcard`
    // shows as "/a*".
    if (!text.append(pattern.exclude ? "排除 " : "允许 ") || !text.append(slot.prefixOf(pattern)) ||
        !text.append(slot.pathOf(pattern)) || (pattern.wildcard && !text.append("*")) || !text.append("\n")) {
      return false;
    }
  }
  return true;
}

bool buildRemoveDialogText(const UserScriptSlot& slot, RemoveDialogText& text) {
  text.clear();
  auto append = [&text](std::string_view piece) { return text.append(piece); };
  return text.append("移除“") && appendShownText(append, slot.nameText()) &&
         text.append("”？这会删除源码和站点授权，并丢弃未保存的改动。");
}

}  // namespace vell
