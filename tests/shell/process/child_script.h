// The scripted child program (scripted_child.cpp) as the Windows tests use
// it: a script written to a file of its own, passed with the log file's name
// through the environment that the next launched process inherits.
#pragma once

#include <string>
#include <vector>

namespace vell::test {

// The child program's path with backslashes, as a plug-in path is given.
std::string scriptedChildPath();
// `path` with '/' turned into '\'.
std::string windowsPath(std::string path);

class ChildScript {
 public:
  // Writes `script` and points the environment at it and at a fresh log.
  explicit ChildScript(const std::string& script);
  ~ChildScript();
  ChildScript(const ChildScript&) = delete;

  // A further script file beside this one (for "spawn").
  std::string extraScript(const std::string& name, const std::string& script);
  // The log's lines so far.
  std::vector<std::string> log() const;
  // Waits at most `ms` for a log line that starts with `prefix`; its rest, or "".
  std::string waitForNote(const std::string& prefix, int ms) const;

 private:
  std::string folder_;
  std::string logPath_;
};

}  // namespace vell::test
