// The page tools of the plug-in API that are bound to one tab: the page
// source, the reader-mode article and the network capture.
#pragma once

#include <cstdint>

namespace vell {

struct EngineView;

struct PageToolSession {
  std::uint64_t tabId;  // 0: none
};

struct NetworkCapture {
  EngineView* view;  // the captured view; none when nothing is captured
  std::uint64_t tabId;
  std::uint64_t pageTabId;
  std::uint8_t on;
  std::uint64_t requests;
  std::uint64_t responses;
  std::uint64_t failures;
};

// The plug-in API's page tools as the core's tab life cycle reaches them:
// the program sets them; without them only the records above change.
struct PageToolEvents {
  virtual ~PageToolEvents() = default;
  virtual void endPageSource(std::uint64_t tabId) = 0;
  virtual void endArticle(std::uint64_t tabId) = 0;
  virtual void endCapture(std::uint64_t tabId) = 0;
  virtual void releaseBuffers(std::uint64_t tabId) = 0;
  // The tick's time-outs of page source, save and article requests.
  virtual void expireRequests() = 0;
  // Shut-down: every session ends and frees what it holds.
  virtual void endAll() = 0;
};

struct PageSessions {
  PageToolSession pageSource;
  PageToolSession article;
  NetworkCapture capture;
  PageToolEvents* events;
};

inline void endToolSessionForTab(PageToolSession& session, std::uint64_t tabId) {
  if (tabId != 0 && session.tabId == tabId) session.tabId = 0;
}
inline void endPageSourceSession(PageSessions& sessions, std::uint64_t tabId) {
  endToolSessionForTab(sessions.pageSource, tabId);
  if (sessions.events != nullptr) sessions.events->endPageSource(tabId);
}
inline void endArticleSession(PageSessions& sessions, std::uint64_t tabId) {
  endToolSessionForTab(sessions.article, tabId);
  if (sessions.events != nullptr) sessions.events->endArticle(tabId);
}
// The buffers of a page going away.
inline void releasePageSourceBuffer(PageSessions& sessions, std::uint64_t tabId) {
  if (sessions.events != nullptr) sessions.events->releaseBuffers(tabId);
}
inline void releaseArticleBuffer(PageSessions&, std::uint64_t) {}

}  // namespace vell
