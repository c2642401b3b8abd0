/*
 * Sends and receives one JSON text at a time as a length-prefixed frame. Writing builds header and
 * body in one buffer, reading takes the header first and sizes the body from it, and both rely on
 * one loop that moves an exact byte count or fails.
 */
#include "standin/runtime/ipc_frame.h"

#include <cstdint>

namespace vell::standin {
namespace {

// Loops because a pipe can hand over fewer bytes than asked for; a transfer of zero bytes counts
// as failure, so the loop cannot spin.
bool transfer(HANDLE pipe, void* buffer, DWORD size, bool write, bool overlapped) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    DWORD done = 0;
    BOOL ok = FALSE;
    if (overlapped) {
      OVERLAPPED operation{};
      operation.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (operation.hEvent == nullptr) return false;
      ok = write ? WriteFile(pipe, bytes, size, nullptr, &operation) : ReadFile(pipe, bytes, size, nullptr, &operation);
      // Pending only means started; waiting here makes the call blocking and fills in `done`.
      if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &operation, &done, TRUE);
      CloseHandle(operation.hEvent);
    } else {
      ok = write ? WriteFile(pipe, bytes, size, &done, nullptr) : ReadFile(pipe, bytes, size, &done, nullptr);
    }
    if (!ok || done == 0) return false;
    bytes += done;
    size -= done;
  }
  return true;
}

}  // namespace

bool writeFrame(HANDLE pipe, std::string_view json, bool overlapped) {
  if (json.size() > kMaxFrame) return false;
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint32_t>(json.size());
  // Low byte first: 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  frame.append(json);
  return transfer(pipe, frame.data(), static_cast<DWORD>(frame.size()), true, overlapped);
}

bool readFrame(HANDLE pipe, std::string& json, bool overlapped) {
  unsigned char header[4];
  if (!transfer(pipe, header, 4, false, overlapped)) return false;
  const std::uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (length > kMaxFrame) return false;
  json.assign(length, '\0');
  return length == 0 || transfer(pipe, json.data(), length, false, overlapped);
}

}  // namespace vell::standin
