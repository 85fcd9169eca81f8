#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ovra {

// What a page sees of an asynchronous provider: still loading, a value, or the failure that ended the
// build. A rebuild starts again from loading; the previous value is not kept, so a page never shows stale
// data as if it were fresh.
template <class T>
class AsyncValue {
public:
    enum class Status { loading, data, error };

    static AsyncValue loading() { return AsyncValue{}; }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.status_ = Status::data;
        v.value_.emplace(std::move(value));
        return v;
    }
    static AsyncValue failure(std::exception_ptr error)
    {
        AsyncValue v;
        v.status_ = Status::error;
        v.error_ = std::move(error);
        return v;
    }

    Status status() const { return status_; }
    bool isLoading() const { return status_ == Status::loading; }
    bool hasValue() const { return status_ == Status::data; }
    bool hasError() const { return status_ == Status::error; }
    std::exception_ptr error() const { return error_; }

    // The value; rethrows the failure, and treats reading a loading value as a programming error.
    const T& value() const
    {
        if (status_ == Status::error) std::rethrow_exception(error_);
        if (status_ == Status::loading) throw std::logic_error("AsyncValue read while loading");
        return *value_;
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }

private:
    Status status_ = Status::loading;
    std::optional<T> value_;
    std::exception_ptr error_;
};

} // namespace ovra
