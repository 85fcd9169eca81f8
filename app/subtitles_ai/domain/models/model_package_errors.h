#pragma once

#include <QString>

#include <exception>
#include <string>

namespace ovra {

namespace detail_package_errors {
class MessageError : public std::exception {
 public:
  explicit MessageError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};
}  // namespace detail_package_errors

// A model package download that failed; the message is the Chinese text shown to the user.
class ModelDownloadError final : public detail_package_errors::MessageError {
 public:
  using MessageError::MessageError;
};

// A recognition model that could not be prepared; the message is the Chinese text shown to the user.
class ModelPrepareError final : public detail_package_errors::MessageError {
 public:
  using MessageError::MessageError;
};

}  // namespace ovra
