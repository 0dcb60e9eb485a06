#pragma once
// Tasks: C++20 coroutines resumed by the frame loop.
//
//   engine::Task CheckVersion() {
//     auto req = Global::POST(url, json);      // platform::HttpRequestPtr
//     co_await req;                            // resumes in a later frame when it is done
//     co_await engine::Wait(0.9f);             // seconds of frame-clock time
//     co_await engine::NextFrame();
//     co_await RefreshFile(...);               // another Task: runs to its end first
//     co_await files->WritePrivateLater(...);  // a platform::FileWritePtr: once it has landed
//   }
//   StartTask(CheckVersion());                 // Behaviour API (engine/Behaviour.h)
//   StartTask("SecCount", SecCount());         // under a name; StopTask("SecCount")
//
// A task starts running at once, up to its first suspension, inside StartTask. A stopped task
// never resumes: its coroutine frame is destroyed (a task that stops itself is destroyed when
// it next suspends), and an HTTP request held in the frame is cancelled with it.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileWrite.h"
#include "platform/Http.h"

namespace engine {

class TaskRunner;
struct TaskState;

class [[nodiscard]] Task {
 public:
  struct promise_type {
    TaskState* root = nullptr;               // the runner's record of the top-level task
    std::coroutine_handle<> continuation;    // the awaiting parent task, if any
    Task get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  ~Task() { Reset(); }

  bool Done() const { return !h_ || h_.done(); }
  Handle Release() { return std::exchange(h_, {}); }

  // Awaiting a Task runs it as a child of the awaiting task.
  bool await_ready() const noexcept { return Done(); }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept;
  void await_resume() noexcept {}

 private:
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// What a suspended task waits for; the runner tests it every frame.
struct TaskState {
  std::string name;
  Task::Handle top;                         // owned top-level frame
  std::coroutine_handle<> leaf;             // innermost frame to resume
  double resumeAt = -1;                     // frame-clock time, for Wait
  bool nextFrame = false;                   // for NextFrame
  platform::HttpRequestPtr request;         // for co_await request
  platform::FileWritePtr write;             // for co_await write
  bool running = false;                     // being resumed right now
  bool stopped = false;                     // destroy at the next opportunity
  TaskRunner* runner = nullptr;
  std::exception_ptr error;                 // thrown out of the task; reported by the runner
};

// Awaitables. They may only be awaited inside an engine::Task.
struct Wait {
  explicit Wait(float seconds) : seconds(seconds) {}
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept;
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept;
  void await_resume() const noexcept {}
};

// `co_await request` for a platform::HttpRequestPtr; see platform/Http.h.
struct RequestAwaiter {
  platform::HttpRequestPtr request;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept;
  void await_resume() const noexcept {}
};

// `co_await write` for a platform::FileWritePtr: resumes once the write has landed or failed.
struct WriteAwaiter {
  platform::FileWritePtr write;
  bool await_ready() const noexcept { return !write || write->IsDone(); }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept;
  void await_resume() const noexcept {}
};

// Owns and resumes the tasks of one behaviour. Driven by the frame loop.
class TaskRunner {
 public:
  explicit TaskRunner(std::function<double()> clock) : clock_(std::move(clock)) {}
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void Start(Task task, std::string name = {});
  void Stop(const std::string& name);   // every running task of that name
  void StopAll();
  bool IsRunning(const std::string& name) const;
  std::size_t Count() const;
  // Resumes every task whose wait is over (tasks started during this call wait for the
  // next one). Called once per frame.
  void Tick();
  double Now() const { return clock_(); }
  // The frame-clock time at which a task wants to be resumed: now for one waiting for the
  // next frame or for a transfer (which needs polling), the end of a Wait, or infinity when
  // there is no task.
  double NextWake() const;

 private:
  void Resume(TaskState& s);
  void Reap();
  std::function<double()> clock_;
  std::vector<std::unique_ptr<TaskState>> tasks_;
  bool ticking_ = false;
};

}  // namespace engine

namespace platform {
// A pending request can be awaited directly (found by argument-dependent lookup).
inline engine::RequestAwaiter operator co_await(HttpRequestPtr r) {
  return engine::RequestAwaiter{std::move(r)};
}
inline engine::WriteAwaiter operator co_await(FileWritePtr w) { return engine::WriteAwaiter{std::move(w)}; }
}  // namespace platform

#include "engine/TaskImpl.h"
