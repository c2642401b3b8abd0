// The browser thread's task queue. The real engine raises every callback on
// the thread that runs the browser's message loop, later than the call that
// caused it; the stand-in does the same by posting tasks to a message-only
// window of that thread. Threads of the stand-in (process pipes, control
// port) hand their work to it.
#pragma once

#include <functional>

namespace vell::standin {

// Binds the queue to the calling thread; later calls do nothing.
void startDispatcher();
bool dispatcherStarted();
bool onDispatcherThread();

// Runs `task` on the browser thread after the current message.
void postTask(std::function<void()> task);

// Runs `task` on the browser thread and waits at most `timeoutMs` for it to
// finish (at once when called on that thread). False when it did not finish
// in time; it may still run later, so it must own what it uses.
bool runOnDispatcher(std::function<void()> task, unsigned long timeoutMs);

}  // namespace vell::standin
