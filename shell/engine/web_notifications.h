// Web notifications: the engine's notification provider (show, cancel,
// did-destroy, the permissions dictionary), the site-notification toast of
// an allowed origin in the front page (at most one every 4,500 ms), and the
// changed stored decisions told to the engine. Every notification that is
// not shown is reported closed at once.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engineapi/engine_clients.h"
#include "shell/engine/engine_neighbours.h"

namespace vell {

inline constexpr std::size_t kNotificationOriginBuffer = 320;

// The notification shown as a toast (id 0 when none), its origin, and the
// earliest time of the next toast.
struct ShownNotification {
  std::uint64_t id = 0;
  char origin[kNotificationOriginBuffer] = {};
  std::uint64_t nextToastTime = 0;
};

bool hasNotificationManager();
// Decision 0 forget, 1 allow, 2 deny.
void setNotificationPermission(const EngineNeighbours& neighbours, const char* origin, std::uint32_t decision);

// The provider's callbacks; the client info is the neighbours record.
void onShowNotification(WKPageRef page, WKNotificationRef notification, const void* clientInfo);
void onCancelNotification(WKNotificationRef notification, const void* clientInfo);
WKDictionaryRef onNotificationPermissions(const void* clientInfo);
// The toast went away (after a click or any other destruction).
void onSiteNotificationToastClosed();

// Shut-down: the shown notification is forgotten.
void forgetNotificationToast();

// The shown notification's engine id, 0 when none (for tests).
std::uint64_t shownNotificationId();

}  // namespace vell
