#pragma once

#include "app/core/channels/native_call.h"
#include "embedding/encodable_value.h"

#include <QString>

namespace ovra {

// A number as a whole number, truncated toward zero; false for anything that is not a number.
bool encodableNumber(const EncodableValue &value, qint64 *out);
// The text form of any value: a text as it is, a number in decimal, a boolean as "true"/"false", null "".
QString encodableText(const EncodableValue &value);

}  // namespace ovra
