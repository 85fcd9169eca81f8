#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "embedding/embedding_export.h"

class QObject;

namespace ovra {

// Answers one message. Called with no bytes (nullptr, 0) it means "not implemented".
using BinaryReply = std::function<void(const uint8_t *data, size_t size)>;
using BinaryMessageHandler = std::function<void(const uint8_t *data, size_t size, BinaryReply reply)>;

// One side of the connection between host and app: a UI-thread registry of named channel handlers.
// Messages sent on one side go to the handler registered under that name on the other side, so the host
// and the app can both use one channel name (an event channel's host side takes listen/cancel calls while
// the app side takes the events).
//
// Delivery is asynchronous through the Qt event loop: send() returns before the handler runs, and a reply
// reaches the sender's callback through the event loop as well, so no handler is ever re-entered from
// inside send(). Messages to one side are delivered in the order they were sent. A message on a name that
// has no handler is answered with an empty reply ("not implemented"). When a side is destroyed, messages
// and replies still on their way to it are dropped.
//
// All use is on the UI thread.
class OVRA_EMBEDDING_API BinaryMessenger {
 public:
  BinaryMessenger();
  ~BinaryMessenger();
  BinaryMessenger(const BinaryMessenger &) = delete;
  BinaryMessenger &operator=(const BinaryMessenger &) = delete;

  // Joins two sides. Each side may be connected once; destroying either side disconnects both.
  static void connect(BinaryMessenger &a, BinaryMessenger &b);

  void send(const std::string &channel, std::vector<uint8_t> message, BinaryReply reply = {}) const;
  void send(const std::string &channel, const uint8_t *data, size_t size, BinaryReply reply = {}) const;

  // An empty handler removes the registration.
  void setMessageHandler(const std::string &channel, BinaryMessageHandler handler);
  bool hasMessageHandler(const std::string &channel) const;

  // Expires when this side is destroyed; lets objects that may outlive it (subscriptions, sinks held by
  // late tasks) check before they touch it.
  std::weak_ptr<const void> liveness() const { return alive_; }

 private:
  void deliver(const std::string &channel, std::vector<uint8_t> message, BinaryReply reply) const;

  std::unique_ptr<QObject> context_;  // queued deliveries to this side run with this context
  std::shared_ptr<const int> alive_;
  BinaryMessenger *peer_ = nullptr;
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers_;
};

// The two connected sides of one embedded app: the host's and the app's.
class OVRA_EMBEDDING_API BinaryMessengerPair {
 public:
  BinaryMessengerPair();
  ~BinaryMessengerPair();

  BinaryMessenger *hostSide() { return &host_; }
  BinaryMessenger *appSide() { return &app_; }

 private:
  BinaryMessenger host_;
  BinaryMessenger app_;
};

}  // namespace ovra
