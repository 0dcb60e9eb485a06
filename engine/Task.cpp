/*
 * Runs coroutines from the frame loop: Start runs a task up to its first suspension, and Tick
 * later resumes those whose wait is over. The awaiters schedule nothing themselves; they write the
 * wait and the innermost coroutine handle into the TaskState that the promise's root points at,
 * and Tick tests it there. An awaited child shares its parent's TaskState, so one record serves
 * the whole chain. An exception is parked in that record and rethrown by Start or Tick once their
 * bookkeeping is done.
 */
#include "engine/Task.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

Task Task::promise_type::get_return_object() { return Task(Handle::from_promise(*this)); }

std::coroutine_handle<> Task::promise_type::Final::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto& p = h.promise();
  // After an exception the parent must not carry on as if the child had finished.
  if (p.continuation && !(p.root && p.root->error)) {
    if (p.root) p.root->leaf = p.continuation;
    return p.continuation;
  }
  // With no parent, or after an error, control falls back to the resume() call in
  // TaskRunner::Resume, which then finishes the task.
  return std::noop_coroutine();
}

void Task::promise_type::unhandled_exception() {
  // Without a root there is no record to park the error in, so it goes on to whoever resumed the
  // coroutine.
  if (!root) throw;
  root->error = std::current_exception();
}

void Wait::await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
  TaskState* s = h.promise().root;
  if (!s) return;
  s->leaf = h;
  // A bad length (negative, NaN) waits for the next frame rather than for ever.
  double wait = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
  // Wait(0.5f) at clock 12.0 stores 12.5; a zero wait stores 12.0, which a later Tick finds due.
  s->resumeAt = s->runner->Now() + wait;
}

void NextFrame::await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
  TaskState* s = h.promise().root;
  if (!s) return;
  s->leaf = h;
  s->nextFrame = true;
}

bool RequestAwaiter::await_ready() const noexcept { return !request || request->IsDone(); }

void RequestAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
  TaskState* s = h.promise().root;
  if (!s) return;
  s->leaf = h;
  // The record shares the request so that Tick can poll it and Finish can cancel it while the task
  // is suspended.
  s->request = request;
}

void WriteAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> h) noexcept {
  TaskState* s = h.promise().root;
  if (!s) return;
  s->leaf = h;
  s->write = write;
}

TaskRunner::~TaskRunner() {
  for (auto& s : tasks_)
    if (s->top) {
      s->top.destroy();
      s->top = {};
    }
}

namespace {
// Ends a task for good: the awaited transfer is cancelled and the coroutine frames (the
// task's and its children's, with their locals) are destroyed.
void Finish(TaskState& s) {
  s.stopped = true;
  if (s.request) {
    if (!s.request->IsDone()) s.request->Cancel();
    s.request.reset();
  }
  if (s.top) {
    // The handle is cleared before the frame goes, so destructors in it that call back into the
    // runner find the task already gone.
    auto top = std::exchange(s.top, {});
    top.destroy();
  }
}
}  // namespace

void TaskRunner::Start(Task task, std::string name) {
  if (task.Done()) return;
  auto state = std::make_unique<TaskState>();
  state->name = std::move(name);
  state->top = task.Release();
  state->leaf = state->top;
  state->runner = this;
  state->top.promise().root = state.get();
  TaskState* s = state.get();
  // Listed before it first runs, so the task's own body can find it by name with Stop or
  // IsRunning.
  tasks_.push_back(std::move(state));
  Resume(*s);
  if (s->error) {
    auto e = s->error;
    s->error = nullptr;
    // During a Tick the erase is left to Tick, which is walking tasks_ by index.
    if (!ticking_) Reap();
    std::rethrow_exception(e);
  }
}

void TaskRunner::Resume(TaskState& s) {
  s.running = true;
  // The old wait is cleared before resuming; clearing it afterwards would wipe out the one the
  // coroutine has just set.
  s.resumeAt = -1;
  s.nextFrame = false;
  s.request.reset();
  s.write.reset();
  s.leaf.resume();
  s.running = false;
  if (s.stopped || s.error || !s.top || s.top.done()) Finish(s);
}

void TaskRunner::Stop(const std::string& name) {
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    TaskState* s = tasks_[i].get();
    if (s->stopped || s->name != name) continue;
    // An executing coroutine frame must not be destroyed, so a task stopping itself is marked here
    // and Resume finishes it when control returns.
    if (s->running)
      s->stopped = true;  // destroyed once it suspends
    else
      Finish(*s);
  }
}

void TaskRunner::StopAll() {
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    TaskState* s = tasks_[i].get();
    if (s->stopped) continue;
    if (s->running)
      s->stopped = true;
    else
      Finish(*s);
  }
}

bool TaskRunner::IsRunning(const std::string& name) const {
  for (auto& s : tasks_)
    if (!s->stopped && s->top && s->name == name) return true;
  return false;
}

std::size_t TaskRunner::Count() const {
  std::size_t n = 0;
  for (auto& s : tasks_)
    if (!s->stopped && s->top) ++n;
  return n;
}

void TaskRunner::Tick() {
  std::exception_ptr first;
  ticking_ = true;
  std::size_t count = tasks_.size();  // tasks started from here on wait for the next tick
  double now = Now();
  for (std::size_t i = 0; i < count && i < tasks_.size(); ++i) {
    TaskState* s = tasks_[i].get();
    if (s->stopped || !s->top || s->running) continue;
    // A suspension sets one kind of wait, so the order of these tests does not matter. With
    // resumeAt 12.5, a clock of 12.4999995 already counts as due.
    bool due = false;
    if (s->nextFrame)
      due = true;
    else if (s->request)
      due = s->request->IsDone();
    else if (s->write)
      due = s->write->IsDone();
    else if (s->resumeAt >= 0)
      due = now + 1e-6 >= s->resumeAt;  // summed frame steps fall a hair short
    if (!due) continue;
    Resume(*s);
    if (s->error) {
      // The first error is kept and later ones are dropped, so one failing task does not cost the
      // others their turn.
      if (!first) first = s->error;
      s->error = nullptr;
    }
  }
  ticking_ = false;
  Reap();
  if (first) std::rethrow_exception(first);
}

double TaskRunner::NextWake() const {
  double wake = std::numeric_limits<double>::infinity();
  for (auto& s : tasks_) {
    if (s->stopped || !s->top) continue;
    // Transfers have no known end and must be polled, so a single such task makes the answer
    // "now", whatever the other waits are.
    if (s->nextFrame || s->request || s->write || s->running || s->resumeAt < 0) return Now();
    wake = std::min(wake, s->resumeAt);
  }
  return wake;
}

void TaskRunner::Reap() {
  // A running task's record stays until it returns to the runner that resumed it.
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                              [](const std::unique_ptr<TaskState>& s) {
                                return !s->running && (s->stopped || !s->top);
                              }),
               tasks_.end());
}

}  // namespace engine
