#pragma once

#include <QString>

#include <exception>
#include <string>

namespace ovra {

// A model package file (tokenizer or metadata) whose content does not have the expected shape. The
// store and the translator turn it into their own outcome; the message reaches the logs.
class ModelFormatError final : public std::exception {
 public:
  explicit ModelFormatError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

}  // namespace ovra
