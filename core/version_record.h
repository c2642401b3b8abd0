// Which build this is and how it was delivered: the version record built into
// the program and the release mode read from "release-mode" beside it. Both
// are set once at start-up (the release probe overrides them) and then only
// read: by the update check, the update command and the plug-in API.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/file_access.h"

namespace vell {

enum class ReleaseMode : std::uint8_t { Development = 0, Portable = 1, Installer = 2 };

struct VersionRecord {
  char versionName[66] = {};  // at most 64 bytes; empty until applied
  std::uint64_t versionCode = 0;
};

// The update check's schedule and the delivery of this build.
struct ReleaseState {
  VersionRecord version;
  ReleaseMode mode = ReleaseMode::Development;
  std::uint64_t nextUpdateCheck = 0;  // tickMs; 0 means no automatic check is scheduled
};

// The record as the build carries it (83 bytes).
extern const std::string_view kBuiltinVersionRecord;

inline constexpr std::uint64_t kFirstUpdateCheckDelayMs = 12000;

// Parses a version record: an object with exactly "name" (string), "code"
// (unsigned integer) and "windows_version" (string). Applied only when it
// parses, the name is at most 64 bytes and the code is not 0.
bool applyVersionRecord(std::string_view text, VersionRecord& record);

// The word of a release-mode file, with spaces, carriage returns and line
// feeds trimmed from both ends; anything else is development.
ReleaseMode releaseModeFromText(std::string_view text);

// Start-up: the built-in record, and only when it applied, the release mode
// from the program folder; a portable or installer build schedules its first
// check 12 seconds after `startTick`.
void applyBuildIdentity(ReleaseState& release, FileAccess& files, std::string_view programFolder,
                        std::uint64_t startTick);

// The version name for the plug-in API's host information.
std::string_view browserVersionText(const ReleaseState& release);

}  // namespace vell
