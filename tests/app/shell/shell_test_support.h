#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace ovra::shell_test {

// QCoro::waitFor never returns when the task throws, so the task is wrapped in one that cannot.
template <class T>
std::pair<std::optional<T>, std::exception_ptr> waitResult(QCoro::Task<T> task)
{
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> {
        try {
            co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(inner), nullptr};
        } catch (...) {
            co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
        }
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

} // namespace ovra::shell_test
