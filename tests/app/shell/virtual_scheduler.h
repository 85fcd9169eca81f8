#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace ovra::shell_test {

// Delayed callbacks on virtual time: advance() runs what falls due, in order, and nothing else.
class VirtualScheduler {
public:
    using ms = std::chrono::milliseconds;

    std::function<void(ms, std::function<void()>)> scheduler()
    {
        return [this](ms delay, std::function<void()> callback) {
            queue_.emplace(now_ + delay, std::move(callback));
        };
    }

    void advance(ms step)
    {
        const ms until = now_ + step;
        while (!queue_.empty() && queue_.begin()->first <= until) {
            auto node = queue_.extract(queue_.begin());
            now_ = node.key();
            node.mapped()();
        }
        now_ = until;
    }
    ms now() const { return now_; }
    bool idle() const { return queue_.empty(); }

private:
    ms now_{0};
    std::multimap<ms, std::function<void()>> queue_;
};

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
