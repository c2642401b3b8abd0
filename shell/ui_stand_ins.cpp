/*
 * Answers each context request with false, leaving the context untouched, and ignores commands.
 */
#include "shell/ui_stand_ins.h"

namespace vell {

bool captureSiteMenuContext(SiteMenuContextStandIn&) { return false; }
void runSiteMenuCommand(const SiteMenuContextStandIn&, std::size_t, std::size_t) {}

}  // namespace vell
