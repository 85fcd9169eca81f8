#pragma once

// Lets nlohmann::json and ordered_json hold Qt texts directly, so a log data map or an error's details
// can be written as {{"taskId", id}, {"files", n}} with QString values. Defined once here for the whole
// app: a second definition elsewhere would break the one-definition rule.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace ovra {

// The map type of log data and error details: text keys in insertion order, any JSON value.
using JsonMap = nlohmann::ordered_json;

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline QString fromStd(const std::string &text) { return QString::fromStdString(text); }

}  // namespace ovra

namespace nlohmann {

template <>
struct adl_serializer<QString> {
  template <typename BasicJson>
  static void to_json(BasicJson &j, const QString &text) {
    j = text.toStdString();
  }
  template <typename BasicJson>
  static void from_json(const BasicJson &j, QString &text) {
    text = QString::fromStdString(j.template get<std::string>());
  }
};

template <>
struct adl_serializer<QStringList> {
  template <typename BasicJson>
  static void to_json(BasicJson &j, const QStringList &list) {
    j = BasicJson::array();
    for (const QString &text : list) {
      j.push_back(text.toStdString());
    }
  }
  template <typename BasicJson>
  static void from_json(const BasicJson &j, QStringList &list) {
    list.clear();
    for (const auto &item : j) {
      list.push_back(QString::fromStdString(item.template get<std::string>()));
    }
  }
};

template <typename T>
struct adl_serializer<std::optional<T>> {
  template <typename BasicJson>
  static void to_json(BasicJson &j, const std::optional<T> &value) {
    if (value) {
      j = *value;
    } else {
      j = nullptr;
    }
  }
  template <typename BasicJson>
  static void from_json(const BasicJson &j, std::optional<T> &value) {
    if (j.is_null()) {
      value.reset();
    } else {
      value = j.template get<T>();
    }
  }
};

}  // namespace nlohmann
