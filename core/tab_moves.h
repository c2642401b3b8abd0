// Moving a tab to a place of the user's choice: the move rules (pinned
// block, group runs), the hand-over of a drop to the plug-in that sorts
// tabs, and the move itself. A drop request is the runs' `TabMove`.
#pragma once

#include <cstdint>

#include "common/plugin_run.h"

namespace vell {

struct BrowserCore;

struct ResolvedTabMove {
  bool ok;
  std::uint64_t from;
  std::uint64_t to;
};

enum class ReorderResult : std::uint32_t { Moved = 0, Unavailable = 1, SaveFailed = 2 };

inline constexpr const char* kTabDropToastTitle = "标签管理";
inline constexpr const char* kTabDropToastText = "排序插件暂不可用，请重试。";

ResolvedTabMove resolveTabMove(BrowserCore& core, const TabMove& request);
// Whether the drag may drop there.
bool checkTabMove(BrowserCore& core, const TabMove& request);
ReorderResult reorderTab(BrowserCore& core, const TabMove& request);
bool hasTabDropCommand(BrowserCore& core);
// Starts the first drop-taking plug-in's drop command for the move, or keeps
// the move as its pending drop while it runs; true when a run started.
bool runTabDropCommand(BrowserCore& core, const TabMove& request);
// Ctrl+Shift+PageDown (`forward`) and Ctrl+Shift+PageUp.
void moveActiveTabStep(BrowserCore& core, bool forward);

}  // namespace vell
