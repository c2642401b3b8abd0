// The tick's request dispatcher over the plug-in API: each mailbox request
// goes to dispatchPluginRequest with the browser's plug-in API services.
#pragma once

#include "pluginapi/services.h"
#include "pluginhost/runs.h"

namespace vell {

class ApiRequestDispatcher final : public RequestDispatcher {
 public:
  explicit ApiRequestDispatcher(PluginApiServices& services) : services_(services) {}
  bool dispatch(std::string_view request, const PluginRequestContext& context, ReplyDelivery deliver) override;

 private:
  PluginApiServices& services_;
};

}  // namespace vell
