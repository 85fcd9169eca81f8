#pragma once

// Failures thrown by the layers below the services (HTTP client, channels, time limits, parsers).
// AppError::from knows each of them; services never show them to a page directly.

#include "app/core/json_qt.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovra {

// What went wrong in one HTTP exchange. Thrown by the API client; a response carries its status and
// decoded body, a failure before any response carries only its type and message.
class HttpFailure : public std::exception {
 public:
  enum class Type {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,  // an answer with an error status
    cancel,
    connectionError,
    unknown,
  };

  HttpFailure(Type type, QString message, std::optional<int> status = std::nullopt, nlohmann::json body = nullptr)
      : type_(type),
        message_(std::move(message)),
        status_(status),
        body_(std::move(body)),
        what_(message_.toStdString()) {}

  Type type() const { return type_; }
  const QString &message() const { return message_; }
  // The status of the answer; none when no answer arrived.
  std::optional<int> status() const { return status_; }
  // The decoded answer body (null when none or not JSON).
  const nlohmann::json &body() const { return body_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  Type type_;
  QString message_;
  std::optional<int> status_;
  nlohmann::json body_;
  std::string what_;
};

// An error reply of a channel call: the native side answered with a code, a message and details.
class PlatformCallError : public std::exception {
 public:
  PlatformCallError(QString code, std::optional<QString> message = std::nullopt, nlohmann::json details = nullptr)
      : code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)),
        what_(("PlatformCallError(" + code_ + ", " + message_.value_or(QString()) + ")").toStdString()) {}

  const QString &code() const { return code_; }
  const std::optional<QString> &message() const { return message_; }
  const nlohmann::json &details() const { return details_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  std::optional<QString> message_;
  nlohmann::json details_;
  std::string what_;
};

// A channel call on a name that has no native handler on this platform.
class MissingPluginError : public std::exception {
 public:
  explicit MissingPluginError(QString channel = {}, QString method = {})
      : channel_(std::move(channel)),
        method_(std::move(method)),
        what_(("No implementation found for method " + method_ + " on channel " + channel_).toStdString()) {}

  const QString &channel() const { return channel_; }
  const QString &method() const { return method_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString channel_;
  QString method_;
  std::string what_;
};

// An awaited operation that did not finish within its time limit.
class OperationTimeout : public std::exception {
 public:
  explicit OperationTimeout(QString message = QStringLiteral("operation timed out"))
      : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// Text, a number, a date or JSON that cannot be read. JSON parse and type errors of nlohmann count too.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace ovra
