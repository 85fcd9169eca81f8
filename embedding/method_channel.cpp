/*
 * Carries method calls over a messenger as encoded bytes. On the receiving side a registered
 * lambda decodes each message and hands the call to the handler, together with a result object
 * that encodes the answer into the reply. On the calling side the call is encoded and sent, and
 * the reply bytes are decoded into the caller's result.
 */
#include "embedding/method_channel.h"

#include <QtGlobal>

namespace ovra {

namespace method_channel_detail {

// Answers a call by encoding the answer into the messenger's reply.
class ReplyMethodResult final : public MethodResult {
 public:
  ReplyMethodResult(BinaryReply reply, const StandardMethodCodec *codec) : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void successInternal(const EncodableValue &result) override { send(codec_->encodeSuccessEnvelope(result)); }
  void errorInternal(const std::string &code, const std::string &message, const EncodableValue &details) override {
    send(codec_->encodeErrorEnvelope(code, message, details));
  }
  // Empty bytes stand for not implemented: both envelopes start with a kind byte, so no other
  // answer can be empty.
  void notImplementedInternal() override { reply_(nullptr, 0); }

 private:
  void send(const std::vector<uint8_t> &bytes) { reply_(bytes.data(), bytes.size()); }

  BinaryReply reply_;
  const StandardMethodCodec *codec_;
};

}  // namespace method_channel_detail

MethodChannel::MethodChannel(BinaryMessenger *messenger, std::string name, const StandardMethodCodec *codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec ? codec : &StandardMethodCodec::instance()) {}

MethodChannel::~MethodChannel() = default;

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!messenger_) return;
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  // The registered lambda can outlive this channel object, so it captures the codec pointer and a
  // copy of the name, not this.
  const StandardMethodCodec *codec = codec_;
  std::string name = name_;
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler), codec, name](const uint8_t *data, size_t size, BinaryReply reply) {
        // Built before decoding, since a message that fails to decode is answered through it too.
        auto result = std::make_unique<method_channel_detail::ReplyMethodResult>(std::move(reply), codec);
        auto call = codec->decodeMethodCall(data, size);
        if (!call) {
          qWarning("undecodable method call on %s", name.c_str());
          result->error("invalid_method_call", "The method call could not be decoded.");
          return;
        }
        handler(*call, std::move(result));
      });
}

void MethodChannel::invokeMethod(const std::string &method, EncodableValue arguments,
                                 std::unique_ptr<MethodResult> result) const {
  if (!messenger_) {
    if (result) result->notImplemented();
    return;
  }
  auto bytes = codec_->encodeMethodCall(MethodCall(method, std::move(arguments)));
  if (!result) {
    messenger_->send(name_, std::move(bytes));
    return;
  }
  // A lambda holding a unique_ptr cannot be copied; shared ownership keeps it copyable and the
  // result alive until the reply.
  std::shared_ptr<MethodResult> shared = std::move(result);
  const StandardMethodCodec *codec = codec_;
  std::string channel = name_;
  messenger_->send(name_, std::move(bytes), [shared, codec, channel, method](const uint8_t *data, size_t size) {
    // False comes back before the result is touched, so the error below is not refused as a second
    // answer.
    if (!codec->decodeAndProcessResponseEnvelope(data, size, shared.get())) {
      qWarning("undecodable reply to %s on %s", method.c_str(), channel.c_str());
      shared->error("invalid_reply", "The reply could not be decoded.");
    }
  });
}

}  // namespace ovra
