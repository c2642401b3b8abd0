// Whether the release and documentation server's port answers: the tests
// that run with nothing on it check first that nothing is.
#pragma once

namespace vell::testing {

// True when something accepts connections on 127.0.0.1:443.
bool releasePortAnswers();

}  // namespace vell::testing
