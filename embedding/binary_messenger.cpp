#include "embedding/binary_messenger.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

namespace ovra {

BinaryMessenger::BinaryMessenger() : context_(std::make_unique<QObject>()), alive_(std::make_shared<int>(0)) {}

BinaryMessenger::~BinaryMessenger() {
  // Deleting the context first makes Qt drop every delivery still queued for this side.
  context_.reset();
  alive_.reset();
  if (peer_) peer_->peer_ = nullptr;
  peer_ = nullptr;
}

void BinaryMessenger::connect(BinaryMessenger &a, BinaryMessenger &b) {
  Q_ASSERT(!a.peer_ && !b.peer_ && &a != &b);
  a.peer_ = &b;
  b.peer_ = &a;
}

void BinaryMessenger::send(const std::string &channel, const uint8_t *data, size_t size, BinaryReply reply) const {
  send(channel, data && size ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>(), std::move(reply));
}

void BinaryMessenger::send(const std::string &channel, std::vector<uint8_t> message, BinaryReply reply) const {
  // The answer goes back through this side's context, so it is dropped if this side is gone by then.
  BinaryReply routedReply;
  if (reply) {
    QPointer<QObject> senderContext = context_.get();
    auto shared = std::make_shared<BinaryReply>(std::move(reply));
    auto answered = std::make_shared<bool>(false);
    routedReply = [senderContext, shared, answered, channel](const uint8_t *data, size_t size) {
      if (*answered) {
        qWarning("channel reply sent twice: %s", channel.c_str());
        return;
      }
      *answered = true;
      if (!senderContext) return;
      std::vector<uint8_t> bytes = data && size ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
      QMetaObject::invokeMethod(
          senderContext.data(),
          [shared, bytes = std::move(bytes)]() { (*shared)(bytes.empty() ? nullptr : bytes.data(), bytes.size()); },
          Qt::QueuedConnection);
    };
  }

  if (!peer_) {
    // Nobody on the other side: the same answer as a name without a handler.
    if (routedReply) routedReply(nullptr, 0);
    return;
  }
  const BinaryMessenger *target = peer_;
  QMetaObject::invokeMethod(
      target->context_.get(),
      [target, channel, message = std::move(message), routedReply = std::move(routedReply)]() mutable {
        target->deliver(channel, std::move(message), std::move(routedReply));
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const std::string &channel, std::vector<uint8_t> message, BinaryReply reply) const {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    if (reply) reply(nullptr, 0);
    return;
  }
  // Keep the handler alive even if it removes itself while running.
  auto handler = it->second;
  // A sender that wants no answer still gets a callable, so handlers never need to check.
  if (!reply) reply = [](const uint8_t *, size_t) {};
  (*handler)(message.empty() ? nullptr : message.data(), message.size(), std::move(reply));
}

void BinaryMessenger::setMessageHandler(const std::string &channel, BinaryMessageHandler handler) {
  if (!handler) {
    handlers_.erase(channel);
    return;
  }
  handlers_[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
}

bool BinaryMessenger::hasMessageHandler(const std::string &channel) const { return handlers_.count(channel) != 0; }

BinaryMessengerPair::BinaryMessengerPair() { BinaryMessenger::connect(host_, app_); }

BinaryMessengerPair::~BinaryMessengerPair() = default;

}  // namespace ovra
