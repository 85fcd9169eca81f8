#pragma once

#include "support/fake_service/await_task.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace ovra::shell_test {

// The task's value, or what it threw.
template <class T>
std::pair<std::optional<T>, std::exception_ptr> waitResult(QCoro::Task<T> task) {
  try {
    return {testing::awaitTask(std::move(task), 60000), nullptr};
  } catch (...) {
    return {std::nullopt, std::current_exception()};
  }
}

}  // namespace ovra::shell_test
