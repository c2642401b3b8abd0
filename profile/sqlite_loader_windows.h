// Test seam of the Windows loader: the tests of the system-folder-only load
// name a library that is missing there, or one placed only beside the test.
#pragma once

namespace vell {

// Replaces "winsqlite3.dll" for the rest of the process; call before the
// first store operation.
void setSqliteLibraryNameForTesting(const wchar_t* name);

}  // namespace vell
