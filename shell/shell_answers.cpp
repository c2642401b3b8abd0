/*
 * Passes the common questions on to free functions of the same names; the vell:: prefix is what
 * keeps each member from calling itself.
 */
#include "shell/shell_answers.h"

#include "shell/core_shell.h"
#include "shell/message_dialog.h"
#include "shell/platform.h"

namespace vell {

bool WindowsShellAnswers::isPrivateWindow() const { return vell::isPrivateWindow(); }

void WindowsShellAnswers::showToast(std::string_view title, std::string_view text) {
  traceCoreCall("showToast", title, text);
  (void)vell::showToast(title, text);
}

bool WindowsShellAnswers::showConfirmDialog(std::string_view title, std::string_view text) {
  return vell::showConfirmDialog(title, text);
}

}  // namespace vell
