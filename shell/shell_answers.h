// The shell's one answer to every layer's common questions; each of the
// shell's role implementations inherits it beside its role.
#pragma once

#include <string_view>

#include "common/shell_answers.h"

namespace vell {

class WindowsShellAnswers : public virtual ShellAnswers {
 public:
  bool isPrivateWindow() const override;
  // Every toast goes through the core's trace, whichever layer asked for it.
  void showToast(std::string_view title, std::string_view text) override;
  bool showConfirmDialog(std::string_view title, std::string_view text) override;
};

}  // namespace vell
