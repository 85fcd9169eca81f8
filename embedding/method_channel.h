#pragma once

#include <functional>
#include <memory>
#include <string>

#include "embedding/binary_messenger.h"
#include "embedding/embedding_export.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

namespace ovra {

using MethodCallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

// A named channel of method calls over a messenger side. The channel object is thin: the handler lives in
// the messenger's registry, so it stays installed until it is removed (or the messenger is destroyed).
class OVRA_EMBEDDING_API MethodChannel {
 public:
  MethodChannel(BinaryMessenger *messenger, std::string name, const StandardMethodCodec *codec);
  ~MethodChannel();

  const std::string &name() const { return name_; }

  // An empty handler removes the registration. Calls that cannot be decoded are answered with the error
  // "invalid_method_call" without reaching the handler.
  void setMethodCallHandler(MethodCallHandler handler);

  // The reply reaches `result` through the event loop. A reply that cannot be decoded is answered as the
  // error "invalid_reply".
  void invokeMethod(const std::string &method, EncodableValue arguments,
                    std::unique_ptr<MethodResult> result = nullptr) const;

 private:
  BinaryMessenger *messenger_;
  std::string name_;
  const StandardMethodCodec *codec_;
};

}  // namespace ovra
