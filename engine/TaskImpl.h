#pragma once
// Template parts of engine/Task.h.
#include "engine/Task.h"

namespace engine {

// The child joins the parent's top-level task and runs at once (symmetric transfer); its
// final suspension hands control back to the parent.
template <class P>
std::coroutine_handle<> Task::await_suspend(std::coroutine_handle<P> parent) noexcept {
  auto& child = h_.promise();
  child.continuation = parent;
  child.root = parent.promise().root;
  if (child.root) child.root->leaf = h_;
  return h_;
}

}  // namespace engine
