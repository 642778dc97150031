#pragma once
// Runs a coroutine to its end on a nested event loop, for tests.
//
// QCoro::waitFor quits its loop only when the task returns: a task that
// raises never quits it, and the test would hang until its time limit with
// nothing said. Here the task's exception is caught inside a coroutine, the
// loop always quits, and the exception is raised again where the test waits.

#include <exception>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace task_wait {
template <class T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr& raised) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    raised = std::current_exception();
  }
  co_return std::nullopt;
}

inline QCoro::Task<bool> catching(QCoro::Task<> task, std::exception_ptr& raised) {
  try {
    co_await std::move(task);
  } catch (...) {
    raised = std::current_exception();
  }
  co_return true;
}
}  // namespace task_wait

template <class T>
T finish(QCoro::Task<T> task) {
  std::exception_ptr raised;
  std::optional<T> result = QCoro::waitFor(task_wait::catching(std::move(task), raised));
  if (raised) std::rethrow_exception(raised);
  return std::move(*result);
}

inline void finish(QCoro::Task<> task) {
  std::exception_ptr raised;
  QCoro::waitFor(task_wait::catching(std::move(task), raised));
  if (raised) std::rethrow_exception(raised);
}
