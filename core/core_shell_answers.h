// The core's role implementations answer the shell's common questions with
// the main window's own answers.
#pragma once

#include <string_view>

#include "common/shell_answers.h"
#include "core/browser_core.h"

namespace vell {

class CoreShellAnswers : public virtual ShellAnswers {
 public:
  explicit CoreShellAnswers(const BrowserCore& core) : answersCore_(core) {}
  bool isPrivateWindow() const override { return answersCore_.services.window->isPrivateWindow(); }
  void showToast(std::string_view title, std::string_view text) override {
    answersCore_.services.window->showToast(title, text);
  }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    return answersCore_.services.window->showConfirmDialog(title, text);
  }

 private:
  const BrowserCore& answersCore_;
};

}  // namespace vell
