// The engine's cookie database as the stand-in keeps it: a SQLite file that
// the test makes with the engine's layout (table Cookie), named by the data
// store's cookie storage file. The per-site deletion removes the rows of an
// address's registrable domain before its completion runs; a test can hold
// that completion on the control port.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vell::standin {

// Deletes the domain's rows (the domain itself and every host below it, with
// or without a leading dot); HttpOnly rows only when asked. The number of
// rows deleted, or -1 when the file cannot be opened or changed.
long deleteRegistrableDomainCookies(const std::string& file, const std::string& domain, bool includeHttpOnly);

// Completion of a per-site deletion: run now (as a task), or kept while held.
void completeSiteCookieDeletion(std::function<void()> completion);
void holdSiteCookieDeletions(bool hold);  // releasing runs the kept ones, oldest first

}  // namespace vell::standin
