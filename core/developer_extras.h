// The engine's developer extras, switched once at start-up by the plug-ins
// that may inspect pages.
#pragma once

namespace vell {

class DeveloperExtrasSwitch {
 public:
  virtual ~DeveloperExtrasSwitch() = default;
  virtual void setDeveloperExtras(bool on) = 0;
};

}  // namespace vell
