#pragma once

#include <QString>

#include "app/core/json_qt.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

// What a caller hands to the tracker: a JSON object whose entries keep the order they were written in.
// A null value stands for "no properties".
using EventPropertyMap = JsonMap;

// One cleaned property as it is stored and sent: both sides are plain text.
struct EventProperty {
  QString key;
  QString value;
  bool operator==(const EventProperty &) const = default;
};
using EventPropertyList = std::vector<EventProperty>;

// Keeps only allowed keys whose scalar value, as trimmed text, is 1..512 UTF-16 units long and carries
// no link, drive or device path or media file name. Nothing is masked: a doubtful value is dropped whole.
EventPropertyList sanitizeEventProperties(const EventPropertyMap &properties);

// The text a scalar property value is stored as, before trimming; nullopt for null, arrays and objects.
std::optional<QString> propertyValueText(const nlohmann::ordered_json &value);

// Trims Unicode white space and the byte-order mark from both ends.
QString trimPropertyText(const QString &text);

// True when one of the privacy patterns finds a match anywhere in the text.
bool containsPrivateData(const QString &text);

}  // namespace ovra
