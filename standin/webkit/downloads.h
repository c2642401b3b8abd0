// Downloads as the engine's legacy download client sees them: start, the
// response (its 32-bit expected length), the destination decision (null
// cancels; an existing file fails unless overwriting is allowed), the data
// as it arrives written to the answered path (the file made with the first), and the finish, a failure (a
// connection lost before the announced length among them), a crash of the
// process that loads it (on command) or a cancellation (WKDownloadCancel,
// its callback and did-cancel in the order the control port set). Every
// callback is logged.
//
// Data that arrives without a pause goes to the client as one chunk (at
// most 1 MiB, or VELL_STANDIN_DOWNLOAD_CHUNK bytes), so a paced server's
// chunks arrive as they were sent.
#pragma once

#include <cstddef>
#include <string>

#include "engineapi/engine_types.h"
#include "standin/webkit/page.h"

namespace vell::standin {

void startDownload(PageObject& page, const std::string& url, const std::string& method);

// WKDownloadCancel: a running download ends as cancelled, both callbacks
// later; one that ended gets only its callback.
void cancelDownload(DownloadObject& download, const void* context, WKDownloadCancelCallback callback);

// The order of a cancellation's two callbacks: the cancel callback first
// (true) or did-cancel first (false, the start value).
void setCancelCallbackFirst(bool callbackFirst);

// Every running download ends with processDidCrash; answers how many.
std::size_t crashDownloads();

}  // namespace vell::standin
