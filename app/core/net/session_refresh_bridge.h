#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>

namespace ovra {

// Breaks the cycle between the API client (which needs a session refresh on 401) and the auth service
// (which needs the API client): the client holds the bridge, the auth service sets its callback later.
// Until then, and when the callback gives no answer, a refresh counts as failed.
class SessionRefreshBridge {
 public:
  using Callback = std::function<QCoro::Task<std::optional<bool>>()>;

  void setCallback(Callback callback) { m_callback = std::move(callback); }
  bool hasCallback() const { return bool(m_callback); }

  QCoro::Task<bool> refresh() {
    if (!m_callback) co_return false;
    const std::optional<bool> answer = co_await m_callback();
    co_return answer.value_or(false);
  }

 private:
  Callback m_callback;
};

}  // namespace ovra
