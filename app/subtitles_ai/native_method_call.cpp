/*
 * Turns a callback-style channel call into a coroutine that resumes with one NativeReply, and
 * reads loosely typed reply values as numbers or text. The three channel callbacks and the
 * null-channel path meet in one closure, which stores the reply in a shared slot and finishes a
 * shared promise. The coroutine waits on that promise and then reads the slot.
 */
#include "app/subtitles_ai/native_method_call.h"

#include "embedding/method_channel.h"
#include "embedding/method_result.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <memory>
#include <optional>

namespace ovra {

QCoro::Task<NativeReply> callNativeMethod(const MethodChannel *channel, std::string method, EncodableValue arguments) {
  auto slot = std::make_shared<std::optional<NativeReply>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  const auto finish = [promise, slot](NativeReply reply) {
    // The first answer wins; a second callback must neither replace the reply nor finish the
    // promise again.
    if (slot->has_value()) {
      return;
    }
    *slot = std::move(reply);
    // The slot has to be filled before this wakes the waiter, which reads it right after its
    // await.
    promise->finish();
  };
  if (channel == nullptr) {
    finish(NativeReply{});
  } else {
    auto result = std::make_unique<MethodResultFunctions>(
        [finish](const EncodableValue &value) { finish(NativeReply{NativeReply::Kind::success, value, {}, {}, {}}); },
        [finish](const std::string &code, const std::string &message, const EncodableValue &details) {
          finish(NativeReply{NativeReply::Kind::error, {}, QString::fromStdString(code),
                             QString::fromStdString(message), details});
        },
        [finish] { finish(NativeReply{}); });
    channel->invokeMethod(method, std::move(arguments), std::move(result));
  }
  co_await future;
  if (!slot->has_value()) {
    co_return NativeReply{};
  }
  co_return NativeReply(**slot);
}

bool encodableNumber(const EncodableValue &value, qint64 *out) {
  if (value.isInteger()) {
    *out = value.integerValue();
    return true;
  }
  if (const double *d = value.getIf<double>()) {
    // The cast needs a value that fits qint64, whose limit is about 9.22e18, so NaN, infinities
    // and larger sizes are refused with *out untouched. 2.9 becomes 2 and -2.9 becomes -2.
    if (!std::isfinite(*d) || std::fabs(*d) > 9.0e18) {
      return false;
    }
    *out = qint64(std::trunc(*d));
    return true;
  }
  return false;
}

QString encodableText(const EncodableValue &value) {
  if (value.isNull()) {
    return {};
  }
  if (const auto *s = value.getIf<std::string>()) {
    return QString::fromStdString(*s);
  }
  if (const auto *b = value.getIf<bool>()) {
    return *b ? QStringLiteral("true") : QStringLiteral("false");
  }
  if (value.isInteger()) {
    return QString::number(value.integerValue());
  }
  if (const auto *d = value.getIf<double>()) {
    return QString::number(*d);
  }
  return QString::fromStdString(toDebugString(value));
}

}  // namespace ovra
