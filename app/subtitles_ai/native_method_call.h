#pragma once

#include "embedding/encodable_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <string>

namespace ovra {

class MethodChannel;

// The reply to one call on a channel whose native side may be absent.
struct NativeReply {
  enum class Kind { success, error, notImplemented };
  Kind kind = Kind::notImplemented;
  EncodableValue value;
  QString code;
  QString message;
  EncodableValue details;
};

// Sends one method call and waits for its reply; a channel that is gone answers "not implemented".
QCoro::Task<NativeReply> callNativeMethod(const MethodChannel *channel, std::string method, EncodableValue arguments);

// A number as a whole number, truncated toward zero; false for anything that is not a number.
bool encodableNumber(const EncodableValue &value, qint64 *out);
// The text form of any value: a text as it is, a number in decimal, a boolean as "true"/"false", null "".
QString encodableText(const EncodableValue &value);

}  // namespace ovra
