// Fakes for the registry's services: files in memory, scripted dialog
// answers and a recording page bridge.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/bundle_message.h"
#include "common/file_access.h"
#include "profile/userscripts/userscript_registry.h"
#include "profile/userscripts/userscript_runner.h"
#include "tests/common/shell_answers_fake.h"

namespace vell::testing {

class MemoryFiles final : public FileAccess {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> failingWrites;  // replaceFile of these paths fails
  int writes = 0;

  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override {
    auto found = files.find(path);
    if (found == files.end()) return fail(Error::NotFound);
    if (found->second.size() >= capacity) return fail(Error::TooLarge);
    std::memcpy(buffer, found->second.data(), found->second.size());
    buffer[found->second.size()] = '\0';
    return found->second.size();
  }
  Status replaceFile(const char* path, std::string_view bytes) override {
    if (failingWrites.count(path) != 0) return fail(Error::WriteFailed);
    ++writes;
    files[path] = std::string(bytes);
    return {};
  }
  Status moveReplacing(const char* from, const char* to) override {
    auto found = files.find(from);
    if (found == files.end()) return fail(Error::NotFound);
    files[to] = found->second;
    files.erase(from);
    return {};
  }
  std::size_t listSubfolders(const char*, char*, std::size_t, std::size_t) override { return 0; }
};

// Answers dialogs from a script of answers; an empty script declines.
class ScriptedDialogs final : public RecordingShellAnswers {
 public:
  struct Shown {
    std::string title;
    std::string text;
  };
  std::deque<bool> answers;
  std::vector<Shown> shown;
  std::function<void()> whileOpen;  // runs while the dialog is "open" (nested message loop)

  bool showConfirmDialog(std::string_view title, std::string_view text) override {
    shown.push_back({std::string(title), std::string(text)});
    if (whileOpen) whileOpen();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Records each message as the shell would frame it: request number 0, the
// view's address and the operations.
class RecordingPage final : public LuaPageBridge {
 public:
  std::string committedUrl;
  bool posts = true;
  std::vector<std::string> bodies;

  void copyCommittedUrl(EngineView*, char* out, std::size_t capacity) override {
    if (committedUrl.size() >= capacity) {
      out[0] = '\0';
      return;
    }
    std::memcpy(out, committedUrl.c_str(), committedUrl.size() + 1);
  }
  bool applyLuaDom(EngineView*, const char* operationsText) override {
    if (!posts) return false;
    std::string body(8 + committedUrl.size() + std::strlen(operationsText) + 32, '\0');
    auto length = formatBundleRequest(0, committedUrl, operationsText, body.data(), body.size());
    if (!length) return false;
    body.resize(*length);
    bodies.push_back(body);
    return true;
  }
};

}  // namespace vell::testing
