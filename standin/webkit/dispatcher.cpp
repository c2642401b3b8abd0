/*
 * Runs queued functions in order on one thread, woken through a message-only window. Other threads
 * append to the mutex-guarded queue and post a message, and the window procedure then drains the
 * queue. startDispatcher has to be called on the thread that pumps messages, because a window's
 * messages go to the thread that created it.
 */
#include "standin/webkit/dispatcher.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "standin/runtime/engine_log.h"

namespace vell::standin {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;

std::mutex gMutex;
std::deque<std::function<void()>> gTasks;
std::atomic<HWND> gWindow{nullptr};
std::atomic<DWORD> gThread{0};

// One message empties the whole queue, so later wake-ups may find nothing. Each task runs with the
// lock released: it may post more tasks, which this loop also runs, or pump messages and re-enter
// here.
void runQueuedTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(gMutex);
      if (gTasks.empty()) return;
      task = std::move(gTasks.front());
      gTasks.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK dispatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTasks) {
    runQueuedTasks();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void startDispatcher() {
  if (gWindow.load(std::memory_order_acquire) != nullptr) return;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = dispatcherProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VellStandinDispatcher";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"VellStandinDispatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) engineFault("startDispatcher", "could not create the message window");
  // The id is stored before the window, so a thread that sees the window set also sees the right
  // thread id.
  gThread.store(GetCurrentThreadId(), std::memory_order_release);
  gWindow.store(window, std::memory_order_release);
  LogEntry("event", "dispatcherStarted").unsignedNumber("thread", GetCurrentThreadId()).emit();
}

bool dispatcherStarted() { return gWindow.load(std::memory_order_acquire) != nullptr; }

bool onDispatcherThread() { return gThread.load(std::memory_order_acquire) == GetCurrentThreadId(); }

void postTask(std::function<void()> task) {
  {
    std::lock_guard lock(gMutex);
    gTasks.push_back(std::move(task));
  }
  // Before the window exists the task just stays queued until a later message drains it.
  if (HWND window = gWindow.load(std::memory_order_acquire)) PostMessageW(window, kRunTasks, 0, 0);
}

bool runOnDispatcher(std::function<void()> task, unsigned long timeoutMs) {
  // Waiting on this thread would block the only thread that can run the task.
  if (onDispatcherThread()) {
    task();
    return true;
  }
  if (!dispatcherStarted()) return false;
  struct Waiter {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Waiter() { CloseHandle(done); }
  };
  // Shared with the task, so one that runs after the timeout still has an open event to set.
  auto waiter = std::make_shared<Waiter>();
  postTask([waiter, task = std::move(task)] {
    task();
    SetEvent(waiter->done);
  });
  return WaitForSingleObject(waiter->done, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace vell::standin
