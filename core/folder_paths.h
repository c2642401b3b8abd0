// Paths of files in the program and profile folders: the folder, the
// platform's separator and the name, in a fixed 4,096-byte buffer. A path
// that does not fit stays empty and its file is neither read nor written.
#pragma once

#include <string_view>

#include "common/text.h"

namespace vell {

#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

using FolderPath = FixedText<4095>;

// Empty when the folder is empty or the path does not fit.
inline FolderPath composeFolderPath(std::string_view folder, std::string_view name) {
  FolderPath path;
  const char separator[1] = {kFolderSeparator};
  if (folder.empty() || !path.assign(folder) || !path.append(std::string_view(separator, 1)) || !path.append(name)) {
    path.clear();
  }
  return path;
}

}  // namespace vell
