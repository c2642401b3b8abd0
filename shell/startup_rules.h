// The platform-neutral rules of the browser's start-up: what the command
// line asks for, where the profile folder is, and which palette the theme
// file selects. The Windows start-up feeds them what it reads from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/function_ref.h"
#include "common/result.h"

namespace vell {

// Windows paths of the start-up are held in 2,048 UTF-16 units with the terminator.
inline constexpr std::size_t kStartupPathUnits = 2048;

// What the command line asks of the start-up. Arguments are the process's
// argument vector, program name first.
struct StartCommandLine {
  bool privateWindow = false;       // "--private" as the first argument, nowhere else
  bool openUrlMisused = false;      // "--open-url" with an argument count other than 3
  int addressIndex = 0;             // the argument that holds the start address; 0 for none
  bool addressFromOpenUrl = false;  // the address followed "--open-url"
};

StartCommandLine readStartCommandLine(int argc, const char16_t* const* argv);

// True when any argument after the program is "--gdi".
bool asksForGdiChrome(int argc, const char16_t* const* argv);

// A start hands over to a running instance of its profile only when it is not
// private and has a start address or no arguments at all.
bool takesPartInHandOff(const StartCommandLine& commandLine, int argc);

// The folder part of a full path: up to its last backslash. Empty when there is none.
std::u16string_view folderOfPath(std::u16string_view path);

// Writes "folder\name" with a terminator; false when the result would not stay
// below `capacity` units (the buffer then holds an empty text).
bool joinPath(char16_t* out, std::size_t capacity, std::u16string_view folder, std::u16string_view name);

// An environment variable as start-up reads it: absent and empty are the same;
// `tooLong` when it did not fit 2,048 units with its terminator.
struct EnvironmentValue {
  std::u16string_view text;
  bool tooLong = false;
};

enum class PathKind : std::uint8_t { Missing, File, Directory };

struct ProfileSources {
  EnvironmentValue profileVariable;  // VELL_BROWSER_PROFILE_DIR
  std::u16string_view exeDir;        // the program's folder, without a trailing backslash
  EnvironmentValue localAppData;     // LOCALAPPDATA
};

// The profile folder: the variable when set; else "profile" beside the program
// when "portable.flag" there is a file (not a directory); else
// "<LOCALAPPDATA>\VellBrowser\profile". Writes it with a terminator into `out`
// (2,048 units) and returns its length. Errors: InvalidParams for a variable
// that is too long or a missing LOCALAPPDATA, NoSpaceLeft for a joined path of
// 2,048 units or more.
Result<std::size_t> chooseProfileFolder(const ProfileSources& sources, FunctionRef<PathKind(const char16_t* path)> kindOf,
                                        char16_t* out);

// The theme file selects the dark palette only when it holds exactly "dark".
bool isDarkThemeFile(std::string_view content);

}  // namespace vell
