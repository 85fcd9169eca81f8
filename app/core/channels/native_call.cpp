/*
 * Turns a callback-based channel call into a coroutine that can be awaited. The three result
 * callbacks share one pending object, which stores the reply in a heap slot and finishes a
 * promise. The coroutine keeps just the future and a read-only handle to the slot, so the slot
 * outlives the pending object. The wait therefore ends in one of two ways: a callback answers, or
 * the last callback is destroyed with the slot still empty.
 */
#include "app/core/channels/native_call.h"

#include "embedding/method_channel.h"
#include "embedding/method_result.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <optional>

namespace ovra {

namespace {

// The waiting side of one call. Only the result callbacks hold it, so when the messenger drops the call
// unanswered the callbacks go, this goes with them, and the waiter wakes to an empty slot.
class PendingNativeCall {
 public:
  PendingNativeCall() : slot_(std::make_shared<std::optional<NativeReply>>()) { promise_.start(); }
  ~PendingNativeCall() {
    // A QPromise destroyed unfinished cancels its future; finishing it here ends the wait
    // normally, with the slot left empty.
    if (!slot_->has_value()) promise_.finish();
  }
  PendingNativeCall(const PendingNativeCall &) = delete;
  PendingNativeCall &operator=(const PendingNativeCall &) = delete;

  QFuture<void> future() { return promise_.future(); }
  std::shared_ptr<const std::optional<NativeReply>> slot() const { return slot_; }

  void answer(NativeReply reply) {
    // The first answer wins; later ones are dropped, so the promise is finished once.
    if (slot_->has_value()) return;
    *slot_ = std::move(reply);
    // The slot must be filled before this, because finishing releases the waiter that reads it.
    promise_.finish();
  }

 private:
  std::shared_ptr<std::optional<NativeReply>> slot_;
  QPromise<void> promise_;
};

}  // namespace

QCoro::Task<NativeReply> callNativeMethod(const MethodChannel *channel, std::string method, EncodableValue arguments) {
  if (channel == nullptr) co_return NativeReply{NativeReply::Kind::notImplemented, {}, {}, {}, {}};
  QFuture<void> future;
  std::shared_ptr<const std::optional<NativeReply>> slot;
  {
    // This scope drops the coroutine's own reference before the wait. If it lived across the
    // co_await, the destructor could not run for a dropped call and the wait would never end.
    auto pending = std::make_shared<PendingNativeCall>();
    future = pending->future();
    slot = pending->slot();
    auto result = std::make_unique<MethodResultFunctions>(
        [pending](const EncodableValue &value) {
          pending->answer(NativeReply{NativeReply::Kind::success, value, {}, {}, {}});
        },
        [pending](const std::string &code, const std::string &message, const EncodableValue &details) {
          pending->answer(NativeReply{
              NativeReply::Kind::error, {}, QString::fromStdString(code), QString::fromStdString(message), details});
        },
        [pending] {
          pending->answer(NativeReply{NativeReply::Kind::notImplemented, {}, {}, {}, {}});
        });
    channel->invokeMethod(method, std::move(arguments), std::move(result));
  }
  co_await future;
  // An empty slot means the destructor ended the wait; a default NativeReply has kind `lost`.
  if (!slot->has_value()) co_return NativeReply{};
  co_return NativeReply(**slot);
}

}  // namespace ovra
