/*
 * Turns a failure into the Chinese sentence shown to the user. userMessageFor() goes from the most
 * specific source to the most general: the server-code table, then the tables for login and
 * rate-limit failures, then a validation error's own message, and last the fixed text of the error
 * kind. Each specific step returns none when it has nothing to say, which sends control on to the
 * next one. Thrown exceptions and error pointers are first reduced to an AppError and take the
 * same path.
 */
#include "app/core/user_messages.h"

#include "app/core/json.h"

#include <QHash>

#include <cmath>

namespace ovra {

namespace detail_user_messages {

// Built on the first call and then shared; the language makes that first initialization
// thread-safe. These codes are tried for every ApiError whatever its kind, so an entry here wins
// over the login and rate-limit texts.
const QHash<QString, QString> &serverCodeTexts() {
  static const QHash<QString, QString> texts{
      {QStringLiteral("PHONE_REGISTER_DISABLED"), QStringLiteral("目前仅支持邮箱注册，请使用邮箱创建账号")},
      {QStringLiteral("PHONE_LOGIN_DISABLED"), QStringLiteral("目前仅支持邮箱登录，请使用注册邮箱")},
      {QStringLiteral("EMAIL_ALREADY_REGISTERED"), QStringLiteral("该邮箱已注册，请直接登录或找回密码")},
      {QStringLiteral("EMAIL_CODE_REQUIRED"), QStringLiteral("请先获取邮箱验证码")},
      {QStringLiteral("EMAIL_CODE_INVALID"), QStringLiteral("验证码不正确或已过期，请重新获取")},
      {QStringLiteral("EMAIL_CODE_EXPIRED"), QStringLiteral("验证码已过期，请重新获取")},
      {QStringLiteral("EMAIL_CODE_TOO_MANY_ATTEMPTS"), QStringLiteral("验证码错误次数过多，请重新获取")},
      {QStringLiteral("EMAIL_CODE_TOO_FREQUENT"), QStringLiteral("验证码发送太频繁，请稍后再试")},
      {QStringLiteral("EMAIL_CODE_DAILY_LIMIT"), QStringLiteral("今日验证码发送次数已达上限，请明天再试")},
      {QStringLiteral("EMAIL_SEND_FAILED"), QStringLiteral("验证码邮件发送失败，请稍后重试")},
      {QStringLiteral("INVALID_CREDENTIAL"), QStringLiteral("邮箱格式不正确，请检查后重试")},
  };
  return texts;
}

// Consulted by userMessageFor() only for errors of kind unauthorized. INVALID_CREDENTIALS here and
// INVALID_CREDENTIAL in the table above differ by one letter and mean different things, a wrong
// account or password against a malformed email address, so keep the spelling exact.
const QHash<QString, QString> &authCodeTexts() {
  static const QHash<QString, QString> texts{
      {QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("账号或密码不正确")},
      {QStringLiteral("ACCOUNT_DEACTIVATED"), QStringLiteral("账号已注销，请重新注册")},
      {QStringLiteral("ACCOUNT_UNAVAILABLE"), QStringLiteral("账号不可用，请重新登录")},
      {QStringLiteral("SESSION_EVICTED"), QStringLiteral("账号已在其他设备登录，当前设备已退出")},
      {QStringLiteral("REFRESH_TOKEN_INVALID"), QStringLiteral("登录状态已失效，请重新登录")},
      {QStringLiteral("TOKEN_REVOKED"), QStringLiteral("登录状态已失效，请重新登录")},
      {QStringLiteral("TOKEN_INVALID"), QStringLiteral("登录状态已失效，请重新登录")},
      {QStringLiteral("UNAUTHORIZED"), QStringLiteral("请先登录")},
  };
  return texts;
}

// An absent code and an unknown code both give none, so callers need just one test before they
// fall back.
std::optional<QString> lookup(const QHash<QString, QString> &table, const std::optional<QString> &code) {
  if (!code) {
    return std::nullopt;
  }
  auto it = table.constFind(*code);
  return it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

}  // namespace detail_user_messages

QString userMessageForCode(AppErrorCode code) {
  // There is no default label, so a compiler that checks enum switches can point out a new kind
  // that has no text here.
  switch (code) {
    case AppErrorCode::unknown:
      return QStringLiteral("操作失败，请稍后重试");
    case AppErrorCode::cancelled:
      return QStringLiteral("操作已取消");
    case AppErrorCode::notImplemented:
      return QStringLiteral("该功能尚未开放");
    case AppErrorCode::networkOffline:
      return QStringLiteral("当前网络不可用，请检查网络设置");
    case AppErrorCode::networkTimeout:
      return QStringLiteral("网络请求超时，请稍后重试");
    case AppErrorCode::networkUnreachable:
      return QStringLiteral("无法连接服务器，请稍后重试");
    case AppErrorCode::serverError:
      return QStringLiteral("服务器开小差了，请稍后重试");
    case AppErrorCode::unauthorized:
      return QStringLiteral("登录状态已失效，请重新登录");
    case AppErrorCode::authenticationRequired:
      return QStringLiteral("登录后即可同步云盘资源与任务");
    case AppErrorCode::forbidden:
      return QStringLiteral("没有权限执行该操作");
    case AppErrorCode::notFound:
      return QStringLiteral("目标不存在或已被删除");
    case AppErrorCode::conflict:
      return QStringLiteral("操作冲突，请刷新后重试");
    case AppErrorCode::rateLimited:
      return QStringLiteral("操作过于频繁，请稍后再试");
    case AppErrorCode::validationFailed:
      return QStringLiteral("输入内容不合法");
    case AppErrorCode::invalidMagnet:
      return QStringLiteral("Magnet 链接格式不正确");
    case AppErrorCode::capacityExceeded:
      return QStringLiteral("云盘容量不足，请清理资源或扩容");
    case AppErrorCode::entitlementRequired:
      return QStringLiteral("当前权益不足，可通过会员或激励广告解锁");
    case AppErrorCode::taskStateInvalid:
      return QStringLiteral("当前任务状态不支持该操作");
    case AppErrorCode::taskDownloadStalled:
      return QStringLiteral("下载超时：长时间没有进度，可以重新下载");
    case AppErrorCode::taskLocalFileMissing:
      return QStringLiteral("本机文件已不存在，可以重新下载");
    case AppErrorCode::concurrencyLimitReached:
      return QStringLiteral("同时下载文件数已达上限");
    case AppErrorCode::vaultLocked:
      return QStringLiteral("保险箱已锁定，请先验证密码");
    case AppErrorCode::vaultDisabled:
      return QStringLiteral("保险箱当前不可用");
    case AppErrorCode::vaultPasswordNotSet:
      return QStringLiteral("请先设置保险箱密码");
    case AppErrorCode::vaultPasswordInvalid:
      return QStringLiteral("密码不正确");
    case AppErrorCode::vaultPasswordTooShort:
      return QStringLiteral("密码长度不满足要求");
    case AppErrorCode::databaseFailure:
      return QStringLiteral("本地数据异常，请稍后重试");
    case AppErrorCode::storageFailure:
      return QStringLiteral("本地存储不可用，请检查存储权限");
    case AppErrorCode::localFileMissing:
      return QStringLiteral("本地文件不存在，可能已被删除或移动");
    case AppErrorCode::configMissing:
      return QStringLiteral("配置缺失，请稍后重试");
    case AppErrorCode::nativeChannelFailure:
      return QStringLiteral("系统能力调用失败，请稍后重试");
    case AppErrorCode::torrentEngineUnavailable:
      return QStringLiteral("下载引擎暂不可用");
    case AppErrorCode::torrentMetadataFailed:
      return QStringLiteral("无法解析该 Magnet，请检查链接");
    case AppErrorCode::torrentNotFound:
      return QStringLiteral("下载任务已不在内核中，可以重新下载");
    case AppErrorCode::torrentMetadataTimeout:
      return QStringLiteral("获取资源信息超时，请稍后重试");
    case AppErrorCode::torrentTaskFailed:
      return QStringLiteral("下载任务失败");
    case AppErrorCode::subtitleProbeFailed:
      return QStringLiteral("字幕读取失败");
    case AppErrorCode::playerUnavailable:
      return QStringLiteral("播放器不可用");
    case AppErrorCode::playerUnsupported:
      return QStringLiteral("本机文件无法播放，可能格式不支持或数据还没下载完整");
    case AppErrorCode::playerFailed:
      return QStringLiteral("播放出错了，请重试");
    case AppErrorCode::fileOpenUnavailable:
      return QStringLiteral("没有找到可以打开这个文件的应用");
  }
  // Reached only by a value that matches no case, such as a number cast to the enum; it gets the
  // same text as unknown.
  return QStringLiteral("操作失败，请稍后重试");
}

std::optional<QString> userMessageForServerCode(const std::optional<QString> &serverCode) {
  return detail_user_messages::lookup(detail_user_messages::serverCodeTexts(), serverCode);
}

std::optional<QString> userMessageForAuthCode(const std::optional<QString> &serverCode) {
  return detail_user_messages::lookup(detail_user_messages::authCodeTexts(), serverCode);
}

// Accepts a whole number, a fraction or a text, since the value may arrive in any of these forms.
// 30 and "30" both give 30, 2.9 is cut to 2, and 0.5 is cut to 0 and so counts as none.
std::optional<qint64> retryAfterSecondsOf(const AppError &error) {
  if (!error.hasDetails()) {
    return std::nullopt;
  }
  auto it = error.details().find("retryAfterSeconds");
  // An explicit null counts the same as a missing key.
  if (it == error.details().end() || it->is_null()) {
    return std::nullopt;
  }
  std::optional<qint64> seconds;
  if (it->is_number_integer()) {
    seconds = it->get<std::int64_t>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // Converting NaN, an infinity or a value outside the range of qint64 is undefined behaviour,
    // so these are left out before the cast. The bound 9.2e18 lies just below the largest qint64,
    // about 9.223e18.
    if (std::isfinite(d) && std::abs(d) < 9.2e18) {
      seconds = qint64(std::trunc(d));
    }
  } else if (auto text = Json::stringOrNull(*it)) {
    // Text that is no whole number leaves seconds unset and ends as none below.
    seconds = Json::parseInt(*text);
  }
  // Zero and negative waits are dropped here for all three forms, so a caller never shows a
  // countdown of 0 seconds.
  if (!seconds || *seconds < 1) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<qint64> retryAfterSecondsOf(const std::exception_ptr &thrown) {
  // The result is a plain number, so nothing refers to the converted error after the return.
  return retryAfterSecondsOf(*AppError::from(thrown));
}

// Knows two ad reward codes; every other code gives none, and userMessageFor() then uses the
// general rateLimited text.
std::optional<QString> userMessageForRateLimit(const ApiError &error) {
  const auto &code = error.serverCode();
  if (!code) {
    return std::nullopt;
  }
  if (*code == u"AD_REWARD_LIMIT_REACHED") {
    return QStringLiteral("今日已看满，明天再来");
  }
  if (*code == u"AD_REWARD_COOLDOWN") {
    // With a usable wait of 30 the sentence is "还需等待 30 秒"; without one the fixed cooldown text
    // below is used.
    if (auto seconds = retryAfterSecondsOf(error)) {
      return QStringLiteral("还需等待 ") + QString::number(*seconds) + QStringLiteral(" 秒");
    }
    return QStringLiteral("广告冷却中，请稍后再试");
  }
  return std::nullopt;
}

QString userMessageForValidation(const AppError &error) {
  const QString text = error.message().trimmed();
  return text.isEmpty() ? QStringLiteral("输入内容不合法") : text;
}

// The order of the steps decides the text. An unauthorized ApiError with SESSION_EVICTED misses
// the first table, hits the login table and names the other device; the same code on a forbidden
// error skips that table and ends at the general text for forbidden.
QString userMessageFor(const AppError &error) {
  if (const auto *api = error.as<ApiError>()) {
    if (auto text = userMessageForServerCode(api->serverCode())) {
      return *text;
    }
    if (api->code() == AppErrorCode::unauthorized) {
      if (auto text = userMessageForAuthCode(api->serverCode())) {
        return *text;
      }
    }
    if (api->code() == AppErrorCode::rateLimited) {
      if (auto text = userMessageForRateLimit(*api)) {
        return *text;
      }
    }
  }
  // Also reached by an ApiError whose server code matched nothing above, so a validation failure
  // from the service shows its own message.
  if (error.code() == AppErrorCode::validationFailed) {
    return userMessageForValidation(error);
  }
  return userMessageForCode(error.code());
}

// A null pointer is allowed and reads as an unknown error.
QString userMessageFor(const AppErrorPtr &error) {
  return error ? userMessageFor(*error) : userMessageForCode(AppErrorCode::unknown);
}

QString userMessageFor(const std::exception_ptr &thrown) { return userMessageFor(AppError::from(thrown)); }

}  // namespace ovra
