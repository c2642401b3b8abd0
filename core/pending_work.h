// The tick's and shut-down's calls into work that other parts leave pending:
// media requests, site-data and page-feature time-outs, and the market page.
#pragma once

#include <cstdint>

namespace vell {

struct BrowserCore;

void expireMediaRequests(BrowserCore& core, std::uint64_t nowMs);
void expireSiteDataRequests(BrowserCore& core, std::uint64_t nowMs);
void expirePageFeatureSessions(BrowserCore& core, std::uint64_t nowMs);
void refreshMarketPage(BrowserCore& core);
// Shut-down: the site-data inspector and the page-source and article sessions end.
void endPageToolSessions(BrowserCore& core);

}  // namespace vell
