/*
 * Turns the text of a form field into a message or nullopt, testing for emptiness before shape, so
 * that an empty field asks for input instead of reporting a wrong format.
 */
#include "app/account/ui/views/account_checks.h"

#include "app/core/patterns.h"

namespace ovra {

bool isAccountEmail(const QString &text) { return patterns::emailPattern().match(text.trimmed()).hasMatch(); }

std::optional<QString> validateEmail(const QString &text) {
  if (text.trimmed().isEmpty()) return QStringLiteral("请输入邮箱");
  if (!isAccountEmail(text)) return QStringLiteral("请输入正确的邮箱地址");
  return std::nullopt;
}

std::optional<QString> validatePassword(const QString &text) {
  // Four emoji of two units each already reach 8.
  if (text.size() < 8) return QStringLiteral("密码至少 8 位");
  return std::nullopt;
}

std::optional<QString> validateEmailCode(const QString &text) {
  const QString code = text.trimmed();
  if (code.isEmpty()) return QStringLiteral("请输入邮箱验证码");
  if (!patterns::emailCodePattern().match(code).hasMatch()) return QStringLiteral("验证码为邮箱里的数字");
  return std::nullopt;
}

}  // namespace ovra
