// What the native shell answers to every layer: whether this is the private
// window, a toast, and the modal confirmation. The role interfaces of the
// core, the plug-in API, the plug-in host, the profile and the engine binding
// take these from here instead of declaring them again; they inherit
// virtually, so that one object serving several roles answers once.
#pragma once

#include <string_view>

namespace vell {

class ShellAnswers {
 public:
  virtual ~ShellAnswers() = default;
  // The process's private-window flag, fixed for the life of the process.
  virtual bool isPrivateWindow() const = 0;
  // A short notice that goes away by itself.
  virtual void showToast(std::string_view title, std::string_view text) = 0;
  // Cancel and Continue; true only for Continue, false at once while another
  // modal dialog is open. Messages keep being served while it is open.
  virtual bool showConfirmDialog(std::string_view title, std::string_view text) = 0;
};

}  // namespace vell
