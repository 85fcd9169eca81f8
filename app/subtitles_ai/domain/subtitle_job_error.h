#pragma once

#include <QString>

#include <exception>
#include <string>

namespace ovra {

// The failure of an AI subtitle job: the Chinese text shown to the user and a code ("MT_" or "ASR_"
// followed by upper-case words joined by "_"). The steps of a run throw it; the controllers publish it
// as their failed state.
class SubtitleJobError final : public std::exception {
 public:
  SubtitleJobError(QString message, QString code);

  const QString &message() const { return message_; }
  const QString &code() const { return code_; }
  const char *what() const noexcept override { return what_.c_str(); }
  // SubtitleJobError(MT_EMPTY_SOURCE): 这条字幕没有可翻译的文字
  QString toString() const;

  // "MT_FORMAT_UNSUPPORTED" yes; "MT_", "mt_x", "ASR_FAILED_" no.
  static bool isValidCode(const QString &code);

 private:
  QString message_;
  QString code_;
  std::string what_;
};

}  // namespace ovra
