#pragma once
// One call to the native side over a method channel, awaited as a coroutine.

#include "embedding/encodable_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <string>

namespace ovra {

class MethodChannel;

// How the native side answered one call.
struct NativeReply {
  enum class Kind { success, error, notImplemented, lost };
  Kind kind = Kind::lost;
  EncodableValue value;    // success
  QString code;            // error
  QString message;         // error
  EncodableValue details;  // error

  // Nothing answered: no native side handles the method, or the connection closed before a reply.
  bool unanswered() const { return kind == Kind::notImplemented || kind == Kind::lost; }
};

// Sends one call and waits for its reply. A null channel answers "not implemented"; a call whose reply
// can no longer come (the other side went away, or dropped the call unanswered) finishes as `lost`
// instead of waiting forever. The channel is only used before the first suspension, so a caller may
// pass one that lives on its own frame.
QCoro::Task<NativeReply> callNativeMethod(const MethodChannel *channel, std::string method,
                                          EncodableValue arguments = EncodableValue());

}  // namespace ovra
