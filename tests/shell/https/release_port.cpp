/*
 * Makes one blocking TCP connect to port 443 on loopback and reports whether it succeeded. Winsock
 * is started and cleaned up within the call, and a failed startup or socket counts as no answer.
 */
#include "release_port.h"

#include <winsock2.h>
#include <windows.h>

namespace vell::testing {

bool releasePortAnswers() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(443);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered =
      probe != INVALID_SOCKET && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe != INVALID_SOCKET) closesocket(probe);
  WSACleanup();
  return answered;
}

}  // namespace vell::testing
