// What the plug-in API asks of the profile data: plug-in settings, the
// userscript registry, the privacy clear, the search configuration, the zoom
// store and the download rows of saved pages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.h"
#include "common/json.h"
#include "common/result.h"
#include "pluginhost/chords.h"
#include "profile/download_store.h"
#include "profile/privacy_clear.h"
#include "profile/search_engines.h"
#include "profile/userscripts/userscript_registry.h"

namespace vell {

struct PrivacyParts {
  bool history = false;
  bool siteData = false;
  bool cache = false;
};

struct PrivacyStatus {
  std::uint8_t state = 0;  // idle, running, waitingForEngine, complete, incomplete
  PrivacyParts failed;
};

struct ProfileServices {
  virtual ~ProfileServices() = default;
  // The plug-in's settings object built in `arena` (an empty object when it
  // has none), or the error that kept it from being read.
  virtual Result<const json::Value*> readPluginSettings(Arena& arena, std::string_view pluginId) = 0;
  // Replaces the plug-in's settings object. InvalidObject when `value` is
  // not an object, TooLarge when its text passes 4,096 bytes, another error
  // when the write fails.
  virtual Status writePluginSettings(Arena& arena, std::string_view pluginId, const json::Value& value) = 0;

  // The userscript registry.
  virtual UserScriptRegistry& userScripts() = 0;

  virtual PrivacyClearResult clearBrowsingData(PrivacyParts parts, std::uint64_t commandTabId,
                                               std::string_view pluginId, Liveness liveness) = 0;
  virtual PrivacyStatus getPrivacyStatus(std::string_view pluginId) = 0;

  virtual SearchConfigRequest getSearchConfig(std::span<SearchEngineText, kCustomEngineLimit> engines) = 0;
  virtual SearchConfigResult setSearchConfig(Arena& arena, const SearchConfigRequest& request,
                                             const json::Value& params) = 0;

  // 100 removes the site's value; false when the store failed.
  virtual bool setZoomForOrigin(std::string_view siteKey, std::uint16_t percent) = 0;

  // The download rows of saved pages: the new row id or 0, then its path,
  // progress and state. Each does nothing for row 0.
  virtual std::uint64_t insertDownloadRecord(std::string_view source) = 0;
  virtual void markDownloadSaved(std::uint64_t rowId, std::string_view path) = 0;
  virtual void addDownloadSlotProgress(std::uint64_t rowId, std::uint64_t bytes, std::uint64_t total) = 0;
  virtual void setDownloadSlotState(std::uint64_t rowId, DownloadState state) = 0;
};

}  // namespace vell
