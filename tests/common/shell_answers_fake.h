// The one test double of the shell's common answers: a fake of a role
// interface inherits it beside the role and overrides what its tests steer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/shell_answers.h"

namespace vell {

class RecordingShellAnswers : public virtual ShellAnswers {
 public:
  bool privateWindowAnswer = false;
  bool confirmAnswer = false;
  // "title|text" of each toast and confirmation, in order.
  std::vector<std::string> shownToasts;
  std::vector<std::string> askedConfirmations;

  bool isPrivateWindow() const override { return privateWindowAnswer; }
  void showToast(std::string_view title, std::string_view text) override {
    shownToasts.push_back(std::string(title) + "|" + std::string(text));
  }
  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    askedConfirmations.push_back(std::string(title) + "|" + std::string(text));
    return confirmAnswer;
  }
};

}  // namespace vell
