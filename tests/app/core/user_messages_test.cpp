/*
 * Checks the text shown to a user for a thrown object, with tables that pair an input with its
 * expected result. A recognised server code wins over the error's own message, session codes count
 * only for unauthorized errors, and what matches nothing falls back to the text of its error kind.
 * The last test covers how a waiting time is read from an error's details, which the cooldown text
 * builds on.
 */
#include "app/core/user_messages.h"
#include "app/core/failures.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Holding an exception_ptr lets one table mix app errors with objects that are no exceptions at
// all, such as a QString or a double. The name is printed when a case fails.
struct MessageCase {
  const char *name;
  std::exception_ptr thrown;
  const char *expected;
};

// The message "server text" appears in no expected value, so a matching case proves that the
// wording did not come from the server's message.
std::exception_ptr msgApi(AppErrorCode code, int status, std::optional<QString> serverCode, JsonMap details = {}) {
  return std::make_exception_ptr(
      ApiError(code, QStringLiteral("server text"), status, std::move(serverCode), std::move(details)));
}

TEST(UserMessages, tablesAreConsultedInOrderThenTheKindText) {
  // The cooldown cases follow the seconds into the text: "45" is read as 45, 12.9 is cut to 12,
  // and 0 counts as no known wait, which gives the general cooldown text instead of a wait of 0
  // seconds.
  const MessageCase cases[] = {
      {"server code beats a validation message",
       msgApi(AppErrorCode::validationFailed, 400, QStringLiteral("EMAIL_CODE_EXPIRED")), "验证码已过期，请重新获取"},
      {"singular credential code at any status",
       msgApi(AppErrorCode::validationFailed, 422, QStringLiteral("INVALID_CREDENTIAL")),
       "邮箱格式不正确，请检查后重试"},
      {"auth code on 401", msgApi(AppErrorCode::unauthorized, 401, QStringLiteral("SESSION_EVICTED")),
       "账号已在其他设备登录，当前设备已退出"},
      {"unknown auth code on 401", msgApi(AppErrorCode::unauthorized, 401, QStringLiteral("WHATEVER")),
       "登录状态已失效，请重新登录"},
      {"no code on 401", msgApi(AppErrorCode::unauthorized, 401, std::nullopt), "登录状态已失效，请重新登录"},
      {"auth table only for unauthorized", msgApi(AppErrorCode::forbidden, 403, QStringLiteral("INVALID_CREDENTIALS")),
       "没有权限执行该操作"},
      {"codes compare with case", msgApi(AppErrorCode::unauthorized, 401, QStringLiteral("session_evicted")),
       "登录状态已失效，请重新登录"},
      {"cooldown with text seconds",
       msgApi(AppErrorCode::rateLimited, 429, QStringLiteral("AD_REWARD_COOLDOWN"), {{"retryAfterSeconds", "45"}}),
       "还需等待 45 秒"},
      {"cooldown with fractional seconds",
       msgApi(AppErrorCode::rateLimited, 429, QStringLiteral("AD_REWARD_COOLDOWN"), {{"retryAfterSeconds", 12.9}}),
       "还需等待 12 秒"},
      {"cooldown with zero seconds",
       msgApi(AppErrorCode::rateLimited, 429, QStringLiteral("AD_REWARD_COOLDOWN"), {{"retryAfterSeconds", 0}}),
       "广告冷却中，请稍后再试"},
      {"daily limit", msgApi(AppErrorCode::rateLimited, 429, QStringLiteral("AD_REWARD_LIMIT_REACHED")),
       "今日已看满，明天再来"},
      {"other rate limit", msgApi(AppErrorCode::rateLimited, 429, QStringLiteral("SLOW")), "操作过于频繁，请稍后再试"},
      {"blank validation message", std::make_exception_ptr(ValidationError(QStringLiteral("   "))), "输入内容不合法"},
      {"validation message shown trimmed",
       std::make_exception_ptr(ValidationError(QStringLiteral(" 数据格式错误：x "))), "数据格式错误：x"},
      {"platform time-out", std::make_exception_ptr(OperationTimeout()), "网络请求超时，请稍后重试"},
      {"cancelled request",
       std::make_exception_ptr(HttpFailure(HttpFailure::Type::cancel, QStringLiteral("cancelled"))), "操作已取消"},
      {"thrown text", std::make_exception_ptr(QStringLiteral("oops")), "操作失败，请稍后重试"},
      {"unrecognised object", std::make_exception_ptr(3.5), "操作失败，请稍后重试"},
      {"database failure", std::make_exception_ptr(DatabaseError(QStringLiteral("SQLITE_BUSY"))),
       "本地数据异常，请稍后重试"},
      {"invalid magnet", std::make_exception_ptr(ValidationError(AppErrorCode::invalidMagnet, QStringLiteral("x"))),
       "Magnet 链接格式不正确"},
  };
  for (const MessageCase &c : cases) {
    EXPECT_EQ(userMessageFor(c.thrown), QString::fromUtf8(c.expected)) << c.name;
  }
}

TEST(UserMessages, everyKindHasANonEmptyText) {
  for (AppErrorCode code : allAppErrorCodes()) {
    // The message is left empty, so the text can only come from the error kind. A code in
    // allAppErrorCodes that has no text fails here.
    const AppErrorPtr error = AppError::create(code, QString());
    EXPECT_FALSE(userMessageFor(error).isEmpty()) << wireCode(code).toStdString();
  }
  EXPECT_EQ(userMessageForCode(AppErrorCode::taskDownloadStalled),
            QStringLiteral("下载超时：长时间没有进度，可以重新下载"));
  EXPECT_EQ(userMessageForCode(AppErrorCode::fileOpenUnavailable), QStringLiteral("没有找到可以打开这个文件的应用"));
}

TEST(UserMessages, retryAfterSecondsReadsNumbersAndDigitTexts) {
  struct Case {
    // Kept as JSON so that numbers, texts and null all pass through the same details field.
    JsonMap value;
    // None stands for no usable wait: zero, negative numbers, text that is not a number and null
    // all end there, while 2.7 is cut to 2.
    std::optional<qint64> expected;
  } cases[] = {
      {30, 30},
      {"45", 45},
      {2.7, 2},
      {0, std::nullopt},
      {-3, std::nullopt},
      {"soon", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case &c : cases) {
    const ValidationError error(QStringLiteral("x"), {{"retryAfterSeconds", c.value}});
    EXPECT_EQ(retryAfterSecondsOf(error), c.expected) << c.value.dump();
  }
  // A missing key must give the same answer as an unusable value.
  EXPECT_EQ(retryAfterSecondsOf(ValidationError(QStringLiteral("no details"))), std::nullopt);
}

}  // namespace
}  // namespace ovra
