// Downloads as the engine's legacy download client sees them: start, the
// response (its 32-bit expected length), the destination decision (null
// cancels; an existing file fails unless overwriting is allowed), the data
// in chunks of 64 KiB written to the answered path, and the finish, a
// failure or a cancellation (WKDownloadCancel). Every callback is logged.
#pragma once

#include <string>

#include "standin/webkit/page.h"

namespace vell::standin {

void startDownload(PageObject& page, const std::string& url, const std::string& method);

}  // namespace vell::standin
