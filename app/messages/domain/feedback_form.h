#pragma once

#include "app/core/app_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace ovra {

inline constexpr int kFeedbackMinLength = 10;
inline constexpr int kFeedbackMaxLength = 500;
inline constexpr int kFeedbackContactMaxLength = 64;

// User-perceived characters (grapheme clusters) of the text after trimming: an emoji with a skin tone is one.
int feedbackContentLength(const QString &text);
// The longest start of the text that holds at most `limit` user-perceived characters (untrimmed).
QString clipToGraphemes(const QString &text, int limit);
// "9/500".
QString feedbackCounterText(int length);
// "还差 1 个字" for 1 to 9 characters, else none.
std::optional<QString> feedbackMissingText(int length);
bool feedbackCanSubmit(int length, bool busy);

// The toast of a failed submit: the two service codes of its own, else the general user text.
QString feedbackErrorMessage(const std::exception_ptr &error);

}  // namespace ovra
