// The safety check and opening of downloaded files through the system's
// attachment service, and showing a file in Explorer.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>

#include "shell/platform.h"
#include "shell/platform_rules.h"
#include "shell/shell_state.h"

namespace vell {
namespace {

std::u16string_view unitsOf(const wchar_t* text) {
  return {reinterpret_cast<const char16_t*>(text), std::wcslen(text)};
}

// Steps before the attachment service: path shape, drive kind, characters
// and the file's attributes. Returns Allowed when the service may decide.
DownloadFileVerdict screenDownloadedFile(const char* path, wchar_t (&widePath)[kWidePathUnits]) {
  if (!utf8ToWide(path, widePath, kWidePathUnits)) return DownloadFileVerdict::Unusable;
  std::u16string_view units = unitsOf(widePath);
  // Four units is the shortest useful path: "C:\a" passes, while the bare root "C:\" does not.
  if (units.size() < 4 || units[1] != u':' || units[2] != u'\\') return DownloadFileVerdict::Unusable;
  // GetDriveTypeW wants the root with its trailing backslash.
  wchar_t root[4] = {widePath[0], L':', L'\\', L'\0'};
  if (!isScreenedDownloadPath(units) || GetDriveTypeW(root) == DRIVE_REMOTE) return DownloadFileVerdict::Unusable;
  DWORD attributes = GetFileAttributesW(widePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Read at once, before another call can replace the error code.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DownloadFileVerdict::Missing
                                                                         : DownloadFileVerdict::Unusable;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DownloadFileVerdict::Missing;
  // For a link these attributes describe the link itself and not the file it leads to, so it is
  // turned away.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return DownloadFileVerdict::Unusable;
  return DownloadFileVerdict::Allowed;
}

// Runs the service's policy check. `service` is returned for opening, or null.
DownloadFileVerdict checkWithService(const char* path, IAttachmentExecute** kept) {
  *kept = nullptr;
  // `kept` stays null on every early return; a non-null pointer means that the service was set up
  // with this path.
  wchar_t widePath[kWidePathUnits];
  DownloadFileVerdict screened = screenDownloadedFile(path, widePath);
  if (screened != DownloadFileVerdict::Allowed) return screened;
  IAttachmentExecute* service = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AttachmentServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAttachmentExecute,
                              reinterpret_cast<void**>(&service)))) {
    return DownloadFileVerdict::Unusable;
  }
  // CheckPolicy judges the path set here, so both setters have to succeed first.
  if (FAILED(service->SetClientTitle(L"打开下载文件")) || FAILED(service->SetLocalPath(widePath))) {
    service->Release();
    return DownloadFileVerdict::Unusable;
  }
  // S_OK passes without a question and S_FALSE means that the user would be asked. Every other
  // result counts as blocked.
  HRESULT policy = service->CheckPolicy();
  DownloadFileVerdict verdict = policy == S_OK      ? DownloadFileVerdict::Allowed
                                : policy == S_FALSE ? DownloadFileVerdict::WouldPrompt
                                                    : DownloadFileVerdict::Blocked;
  *kept = service;
  // The service is handed over even when the verdict is Blocked, so the caller must release it.
  return verdict;
}

// Only S_OK counts as opened; other success codes end up as Unusable.
DownloadFileVerdict verdictOfOpening(HRESULT result) {
  if (result == S_OK) return DownloadFileVerdict::Allowed;
  if (result == E_ABORT || result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return DownloadFileVerdict::Cancelled;
  if (result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_ACCESS_DISABLED_BY_POLICY)) {
    return DownloadFileVerdict::Blocked;
  }
  return DownloadFileVerdict::Unusable;
}

}  // namespace

// Needs COM to be initialised on the calling thread, like the opening below. The service is
// released straight away, as only the verdict matters.
DownloadFileVerdict checkDownloadedFile(const char* path) {
  IAttachmentExecute* service = nullptr;
  DownloadFileVerdict verdict = checkWithService(path, &service);
  if (service != nullptr) service->Release();
  return verdict;
}

// Repeats the whole check, since the file or the policy may have changed after an earlier
// checkDownloadedFile.
DownloadFileVerdict executeDownloadedFile(const char* path, std::uint8_t promptVerdictSeen) {
  IAttachmentExecute* service = nullptr;
  DownloadFileVerdict verdict = checkWithService(path, &service);
  DownloadFileVerdict result;
  // WouldPrompt goes on to Execute, where the service asks the user itself. Allowed goes on only
  // if promptVerdictSeen is 0: a caller that was told to expect a prompt and now meets Allowed
  // gets Unusable, because the verdict has changed.
  if (service != nullptr && (verdict == DownloadFileVerdict::WouldPrompt ||
                             (verdict == DownloadFileVerdict::Allowed && promptVerdictSeen == 0))) {
    // No process handle is requested, so there is none to close.
    result = verdictOfOpening(service->Execute(getMainWindow(), nullptr, nullptr));
  } else {
    result = verdict != DownloadFileVerdict::Allowed ? verdict : DownloadFileVerdict::Unusable;
  }
  if (service != nullptr) service->Release();
  return result;
}

bool revealInFolder(const char* path) {
  wchar_t widePath[kWidePathUnits];
  if (!utf8ToWide(path, widePath, kWidePathUnits)) return false;
  std::u16string_view units = unitsOf(widePath);
  // Accepts "C:\folder\file" and "\\server\share\file"; a relative path would depend on the
  // current directory. Unlike the check for opening, network paths are accepted.
  bool driveAbsolute = units.size() >= 3 && units[1] == u':' && units[2] == u'\\';
  bool unc = units.size() >= 2 && units[0] == u'\\' && units[1] == u'\\';
  if (!driveAbsolute && !unc) return false;
  DWORD attributes = GetFileAttributesW(widePath);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  PIDLIST_ABSOLUTE item = nullptr;
  if (FAILED(SHParseDisplayName(widePath, nullptr, &item, 0, nullptr)) || item == nullptr) return false;
  // With no child items given, `item` is the full path of the file itself; its parent folder opens
  // with the file selected.
  HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  // SHParseDisplayName allocated the list, so it is freed whether or not the folder could be
  // shown.
  CoTaskMemFree(item);
  return SUCCEEDED(shown);
}

}  // namespace vell
