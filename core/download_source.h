// Which addresses may be named as the source of a download.
#pragma once

#include <string_view>

namespace vell {

// An acceptable page address (http or https with a host, valid UTF-8,
// shorter than 4,096 bytes) without a backslash.
bool isValidDownloadSource(std::string_view address);

// The same test for the source stored with a download record.
bool isStorableDownloadSource(std::string_view address);

}  // namespace vell
