// The page tools of the plug-in API that are bound to one tab: the page
// source, the reader-mode article and the network capture.
#pragma once

#include <cstdint>

namespace vell {

struct EngineView;

struct PageToolSession {
  std::uint64_t tabId;  // 0: none
  std::uint8_t ended;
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

struct PageSessions {
  PageToolSession pageSource;
  PageToolSession article;
  NetworkCapture capture;
};

inline void endToolSessionForTab(PageToolSession& session, std::uint64_t tabId) {
  if (tabId != 0 && session.tabId == tabId) {
    session.tabId = 0;
    session.ended = 1;
  }
}
inline void endPageSourceSession(PageSessions& sessions, std::uint64_t tabId) {
  endToolSessionForTab(sessions.pageSource, tabId);
}
inline void endArticleSession(PageSessions& sessions, std::uint64_t tabId) {
  endToolSessionForTab(sessions.article, tabId);
}
// The buffers of a page going away (nothing is buffered yet).
inline void releasePageSourceBuffer(PageSessions&, std::uint64_t) {}
inline void releaseArticleBuffer(PageSessions&, std::uint64_t) {}

}  // namespace vell
