/*
 * Checks the AppError family from creation to text. AppError::create picks a concrete class from
 * the error code, while from, fromCurrent and fromHttpFailure turn thrown values and HTTP failures
 * into the same classes. Tests compare the class as well as the code, because callers catch by
 * type or narrow with as<>(). The rest covers wire codes, copies with new details, and the printed
 * forms.
 */
#include "app/core/app_error.h"
#include "app/core/failures.h"

#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>

namespace ovra {
namespace {

// Pairs a code with the class and wire text it must produce. The wire text doubles as the trace
// label of the row.
struct KindCase {
  AppErrorCode code;
  const char *wire;
  const char *className;
  // Read with the next field, this shows the family's rule: false/true means the caller's flag is
  // honoured, true/true that the error is retryable regardless, and false/false that the flag is
  // ignored.
  bool retryableWhenAskedFalse;
  bool retryableWhenAskedTrue;
};

// One row per family: the class create() picks and how it treats the retryable flag.
const KindCase kKindCases[] = {
    {AppErrorCode::unknown, "UNKNOWN", "UnknownError", false, true},
    {AppErrorCode::cancelled, "CANCELLED", "CancelledError", false, false},
    {AppErrorCode::notImplemented, "NOT_IMPLEMENTED", "FeatureUnavailableError", false, false},
    {AppErrorCode::networkOffline, "NETWORK_OFFLINE", "NetworkError", true, true},
    {AppErrorCode::rateLimited, "RATE_LIMITED", "ApiError", false, false},
    {AppErrorCode::invalidMagnet, "INVALID_MAGNET", "ValidationError", false, false},
    {AppErrorCode::capacityExceeded, "CAPACITY_EXCEEDED", "CapacityError", false, false},
    {AppErrorCode::concurrencyLimitReached, "CONCURRENCY_LIMIT_REACHED", "EntitlementError", false, false},
    {AppErrorCode::taskDownloadStalled, "TASK_DOWNLOAD_STALLED", "TaskError", false, false},
    {AppErrorCode::vaultPasswordTooShort, "VAULT_PASSWORD_TOO_SHORT", "VaultError", false, false},
    {AppErrorCode::databaseFailure, "DATABASE_FAILURE", "DatabaseError", false, false},
    {AppErrorCode::localFileMissing, "LOCAL_FILE_MISSING", "StorageError", false, false},
    {AppErrorCode::configMissing, "CONFIG_MISSING", "ConfigError", false, false},
    {AppErrorCode::playerFailed, "PLAYER_FAILED", "NativeError", false, true},
    {AppErrorCode::fileOpenUnavailable, "FILE_OPEN_UNAVAILABLE", "FileOpenError", false, false},
};

TEST(AppErrorCreate, picksTheClassAndRetryableRuleOfEachFamily) {
  for (const KindCase &c : kKindCases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(wireCode(c.code), QLatin1String(c.wire));
    // Both objects differ only in the last argument, the retryable flag, so any difference in
    // retryable() comes from the class's own rule.
    const AppErrorPtr no = AppError::create(c.code, QStringLiteral("m"), {}, nullptr, {}, false);
    const AppErrorPtr yes = AppError::create(c.code, QStringLiteral("m"), {}, nullptr, {}, true);
    EXPECT_STREQ(no->className(), c.className);
    EXPECT_EQ(no->retryable(), c.retryableWhenAskedFalse);
    EXPECT_EQ(yes->retryable(), c.retryableWhenAskedTrue);
    // A rethrow keeps the concrete class, so services can catch by type.
    try {
      yes->raise();
    } catch (const AppError &caught) {
      // Caught by reference to the base: className() must still answer for the concrete class,
      // which a catch by value would have sliced away.
      EXPECT_STREQ(caught.className(), c.className);
      EXPECT_EQ(caught.code(), c.code);
    }
  }
}

TEST(AppErrorCreate, cancelledAndFeatureUnavailableKeepNoCauseOrStack) {
  const auto cause = std::make_exception_ptr(std::runtime_error("x"));
  const auto cancelled = AppError::create(AppErrorCode::cancelled, QStringLiteral("m"), {}, cause, QStringLiteral("s"));
  EXPECT_FALSE(cancelled->cause());
  EXPECT_TRUE(cancelled->stackTrace().isEmpty());
  // The control case: the same cause and stack survive in a database error, so their absence above
  // is due to the cancelled class and not to create() losing them.
  const auto db = AppError::create(AppErrorCode::databaseFailure, QStringLiteral("m"), {}, cause, QStringLiteral("s"));
  EXPECT_TRUE(db->cause());
  EXPECT_EQ(db->stackTrace(), QStringLiteral("s"));
}

// Rebuilds the wire code from the enumerator's name by putting an underscore before each capital
// and upper-casing the rest: torrentNotFound becomes TORRENT_NOT_FOUND. A renamed enumerator
// therefore needs its wire code changed with it.
TEST(AppErrorCode, everyKindHasAUniqueWireCodeInUpperSnakeCaseOfItsName) {
  QSet<QString> seen;
  for (AppErrorCode code : allAppErrorCodes()) {
    QString expected;
    for (QChar ch : codeName(code)) {
      if (ch.isUpper()) {
        expected += u'_';
      }
      expected += ch.toUpper();
    }
    EXPECT_EQ(wireCode(code), expected);
    // Must run before the insert below, otherwise each code would find itself.
    EXPECT_FALSE(seen.contains(wireCode(code)));
    seen.insert(wireCode(code));
  }
  // A new error code has to raise this count.
  EXPECT_EQ(seen.size(), 41);
  EXPECT_EQ(toString(AppErrorCode::torrentNotFound), QStringLiteral("AppErrorCode.torrentNotFound"));
}

// Matching is case-sensitive, and missing, empty or unrecognised text yields the fallback. The
// text "UNKNOWN" is a real code, so it gives unknown even when the fallback is playerFailed.
TEST(AppErrorCode, fromCodeIsExactAndFallsBack) {
  struct Case {
    std::optional<QString> text;
    AppErrorCode fallback;
    AppErrorCode expected;
  } cases[] = {
      {QStringLiteral("TORRENT_NOT_FOUND"), AppErrorCode::unknown, AppErrorCode::torrentNotFound},
      {QStringLiteral("torrent_not_found"), AppErrorCode::unknown, AppErrorCode::unknown},
      {QStringLiteral(""), AppErrorCode::playerFailed, AppErrorCode::playerFailed},
      {std::nullopt, AppErrorCode::playerFailed, AppErrorCode::playerFailed},
      {QStringLiteral("NOPE"), AppErrorCode::playerFailed, AppErrorCode::playerFailed},
      {QStringLiteral("UNKNOWN"), AppErrorCode::playerFailed, AppErrorCode::unknown},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(appErrorCodeFromCode(c.text, c.fallback), c.expected)
        << c.text.value_or(QStringLiteral("<none>")).toStdString();
  }
}

// The message is taken from "message" ahead of "msg"; "error" also serves, and "HTTP <status>" is
// used when the body offers nothing. The server code may come from "code" or "errorCode", and the
// number 12 becomes the text "12". Details count only if they are an object, and a body that is an
// array or plain text is ignored. Statuses without a kind of their own, such as 418 and 302, end
// as validationFailed.
TEST(AppErrorHttp, statusAndBodyBecomeKindCodeMessageAndDetails) {
  struct Case {
    int status;
    nlohmann::json body;
    AppErrorCode kind;
    bool retryable;
    const char *message;
    std::optional<QString> serverCode;
    nlohmann::json details;
  } cases[] = {
      {429,
       {{"code", "AD_REWARD_COOLDOWN"}, {"details", {{"retryAfterSeconds", 30}}}},
       AppErrorCode::rateLimited,
       true,
       "HTTP 429",
       QStringLiteral("AD_REWARD_COOLDOWN"),
       {{"retryAfterSeconds", 30}}},
      {418, nullptr, AppErrorCode::validationFailed, false, "HTTP 418", std::nullopt, nullptr},
      {503, nullptr, AppErrorCode::serverError, true, "HTTP 503", std::nullopt, nullptr},
      {400,
       {{"msg", "x"}, {"errorCode", 12}},
       AppErrorCode::validationFailed,
       false,
       "x",
       QStringLiteral("12"),
       nullptr},
      {401,
       {{"message", "m"}, {"msg", "n"}, {"code", "SESSION_EVICTED"}},
       AppErrorCode::unauthorized,
       false,
       "m",
       QStringLiteral("SESSION_EVICTED"),
       nullptr},
      {403, nlohmann::json::array({1, 2}), AppErrorCode::forbidden, false, "HTTP 403", std::nullopt, nullptr},
      {404, "plain text", AppErrorCode::notFound, false, "HTTP 404", std::nullopt, nullptr},
      {409,
       {{"error", "busy"}, {"details", "not an object"}},
       AppErrorCode::conflict,
       false,
       "busy",
       std::nullopt,
       nullptr},
      {302, nullptr, AppErrorCode::validationFailed, false, "HTTP 302", std::nullopt, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    // The failure's own text "bad" appears in no expected message: once there is a response, the
    // body or the status supplies the text.
    const HttpFailure failure(HttpFailure::Type::badResponse, QStringLiteral("bad"), c.status, c.body);
    const AppErrorPtr error = AppError::fromHttpFailure(failure);
    const auto *api = error->as<ApiError>();
    // Stops the test here if the class is wrong, since the checks below dereference the pointer.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->code(), c.kind);
    // Among these rows 429 and 503 are retryable. That differs from AppError::create, which gives
    // a rateLimited error that is not retryable even when asked.
    EXPECT_EQ(api->retryable(), c.retryable);
    EXPECT_EQ(api->message(), QString::fromUtf8(c.message));
    EXPECT_EQ(api->httpStatus(), c.status);
    EXPECT_EQ(api->serverCode(), c.serverCode);
    // Converted to the table's JSON type, where null stands for an error without details.
    EXPECT_EQ(nlohmann::json(api->details()), c.details);
    EXPECT_TRUE(api->cause());
  }
}

// Without a response the result is a NetworkError whatever the failure type. Even cancel keeps
// that class and stays retryable, though its code is cancelled; create() with the same code gives
// a CancelledError that is not. An empty message is replaced by a general network text.
TEST(AppErrorHttp, failureWithoutAnswerIsARetryableNetworkError) {
  struct Case {
    HttpFailure::Type type;
    QString message;
    AppErrorCode kind;
    const char *expectedMessage;
  } cases[] = {
      {HttpFailure::Type::connectionTimeout, QString(), AppErrorCode::networkTimeout, "网络异常"},
      {HttpFailure::Type::receiveTimeout, QStringLiteral("slow"), AppErrorCode::networkTimeout, "slow"},
      {HttpFailure::Type::connectionError, QStringLiteral("refused"), AppErrorCode::networkUnreachable, "refused"},
      {HttpFailure::Type::cancel, QString(), AppErrorCode::cancelled, "网络异常"},
      {HttpFailure::Type::badCertificate, QString(), AppErrorCode::networkUnreachable, "网络异常"},
  };
  for (const Case &c : cases) {
    // Goes through from() and not fromHttpFailure(), so it also proves that an HttpFailure is
    // recognised inside an exception_ptr.
    const AppErrorPtr error = AppError::from(std::make_exception_ptr(HttpFailure(c.type, c.message)));
    EXPECT_TRUE(error->is<NetworkError>());
    EXPECT_EQ(error->code(), c.kind);
    EXPECT_TRUE(error->retryable());
    EXPECT_EQ(error->message(), QString::fromUtf8(c.expectedMessage));
  }
}

// Each row is a different thrown type, and only the timeout is retryable. The PlatformCallError
// row carries a text equal to a real wire code, yet the kind stays nativeChannelFailure and the
// text is merely quoted in the message. An empty what() falls back to a fixed message, and a value
// with no text, like 42, is described by its type name.
TEST(AppErrorFrom, normalisesEveryKindOfThrownObject) {
  struct Case {
    std::exception_ptr thrown;
    const char *className;
    AppErrorCode kind;
    QString message;
    bool retryable;
  } cases[] = {
      {std::make_exception_ptr(OperationTimeout()), "NetworkError", AppErrorCode::networkTimeout,
       QStringLiteral("请求超时"), true},
      {std::make_exception_ptr(MissingPluginError(QStringLiteral("com.tmlq.ovra/asr"))), "NativeError",
       AppErrorCode::nativeChannelFailure, QStringLiteral("当前平台未注册对应的 Native 实现"), false},
      {std::make_exception_ptr(PlatformCallError(QStringLiteral("TORRENT_NOT_FOUND"))), "NativeError",
       AppErrorCode::nativeChannelFailure, QStringLiteral("Native 调用失败：TORRENT_NOT_FOUND"), false},
      {std::make_exception_ptr(FormatError(QStringLiteral("bad date"))), "ValidationError",
       AppErrorCode::validationFailed, QStringLiteral("数据格式错误：bad date"), false},
      {std::make_exception_ptr(std::invalid_argument("")), "ValidationError", AppErrorCode::validationFailed,
       QStringLiteral("参数不合法"), false},
      {std::make_exception_ptr(std::out_of_range("index 3")), "ValidationError", AppErrorCode::validationFailed,
       QStringLiteral("index 3"), false},
      {std::make_exception_ptr(std::runtime_error("boom")), "UnknownError", AppErrorCode::unknown,
       QStringLiteral("boom"), false},
      {std::make_exception_ptr(QStringLiteral("text")), "UnknownError", AppErrorCode::unknown, QStringLiteral("text"),
       false},
      {std::make_exception_ptr(42), "UnknownError", AppErrorCode::unknown, QStringLiteral("int"), false},
  };
  for (const Case &c : cases) {
    const AppErrorPtr error = AppError::from(c.thrown, QStringLiteral("stack"));
    // Follows the conversion because the trace text is made from the converted error.
    SCOPED_TRACE(error->toString().toStdString());
    EXPECT_STREQ(error->className(), c.className);
    EXPECT_EQ(error->code(), c.kind);
    EXPECT_EQ(error->message(), c.message);
    EXPECT_EQ(error->retryable(), c.retryable);
  }
  // A JSON parse failure is a format failure too.
  try {
    // The lone brace is incomplete JSON, so parse throws; the line after it runs only if it did
    // not, and then fails the test.
    const auto parsed = nlohmann::json::parse("{");
    ADD_FAILURE() << parsed.dump();
  } catch (...) {
    // Takes no argument, so the call has to stay inside the handler, where the exception is still
    // the current one.
    const AppErrorPtr error = AppError::fromCurrent();
    EXPECT_EQ(error->code(), AppErrorCode::validationFailed);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("数据格式错误：")));
  }
}

// When the platform sends a message it is used as it stands, unlike the code-only row above. Its
// details are stored under "nativeDetails" as compact JSON text, not as a nested object.
TEST(AppErrorFrom, platformReplyKeepsCodeAndDetailsText) {
  const auto error = AppError::from(std::make_exception_ptr(
      PlatformCallError(QStringLiteral("E1"), QStringLiteral("engine said no"), nlohmann::json{{"a", 1}})));
  const auto *native = error->as<NativeError>();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->nativeCode(), QStringLiteral("E1"));
  EXPECT_EQ(native->message(), QStringLiteral("engine said no"));
  EXPECT_EQ(native->details()["nativeDetails"], "{\"a\":1}");
}

TEST(AppErrorFrom, anAppErrorComesBackAsTheSameObject) {
  const auto thrown = std::make_exception_ptr(ValidationError(QStringLiteral("bad")));
  const AppErrorPtr first = AppError::from(thrown, QStringLiteral("ignored"));
  const AppErrorPtr second = AppError::from(thrown);
  // Compares addresses, not fields: an AppError is handed back without being copied or wrapped.
  // The stack passed to the first call is therefore dropped, as the next check shows.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(first->stackTrace().isEmpty());
}

// Uses an ApiError and a NativeError because each has fields beyond the base class, which a copy
// made through the base would lose.
TEST(AppErrorCopy, copyWithDetailsKeepsClassAndEveryFieldButTheDetails) {
  const auto cause = std::make_exception_ptr(std::runtime_error("root"));
  const ApiError api(AppErrorCode::rateLimited, QStringLiteral("slow down"), 429, QStringLiteral("AD_REWARD_COOLDOWN"),
                     {{"retryAfterSeconds", 5}}, cause, QStringLiteral("stack"), true);
  const AppErrorPtr copy = api.copyWithDetails({{"operation", "claim"}});
  const auto *copied = copy->as<ApiError>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->httpStatus(), 429);
  EXPECT_EQ(copied->serverCode(), QStringLiteral("AD_REWARD_COOLDOWN"));
  EXPECT_TRUE(copied->retryable());
  // exception_ptr equality means both point to the same exception object, so the cause is shared
  // and not recreated.
  EXPECT_EQ(copied->cause(), cause);
  EXPECT_EQ(copied->stackTrace(), QStringLiteral("stack"));
  // The new details replace the old ones and are not merged: retryAfterSeconds is gone from the
  // copy.
  EXPECT_EQ(copied->details().dump(), R"({"operation":"claim"})");
  EXPECT_EQ(api.details().dump(), R"({"retryAfterSeconds":5})");  // the original is untouched

  const NativeError native(AppErrorCode::torrentNotFound, QStringLiteral("gone"), {}, nullptr, {}, true,
                           QStringLiteral("TORRENT_NOT_FOUND"), QStringLiteral("com.tmlq.ovra/torrent"));
  // The owner needs a name of its own, since as<>() returns a plain pointer into the copy that
  // must not outlive it.
  const AppErrorPtr nativeCopyHolder = native.copyWithDetails({{"method", "pause"}});
  const auto *nativeCopy = nativeCopyHolder->as<NativeError>();
  ASSERT_NE(nativeCopy, nullptr);
  EXPECT_EQ(nativeCopy->nativeCode(), QStringLiteral("TORRENT_NOT_FOUND"));
  EXPECT_EQ(nativeCopy->channel(), QStringLiteral("com.tmlq.ovra/torrent"));
  EXPECT_TRUE(nativeCopy->retryable());
}

// The common form is class, wire code and message. ApiError adds the HTTP status and the server
// code, with "-" where the server sent none. what() gives the same form as a C string, so plain
// std::exception handlers see it as well.
TEST(AppErrorText, textFormsNameClassCodeAndMessage) {
  EXPECT_EQ(AppError::from(std::make_exception_ptr(OperationTimeout()))->toString(),
            QStringLiteral("NetworkError(NETWORK_TIMEOUT): 请求超时"));
  EXPECT_EQ(ApiError(AppErrorCode::serverError, QStringLiteral("x"), 500).toString(),
            QStringLiteral("ApiError(SERVER_ERROR, http=500, server=-): x"));
  EXPECT_STREQ(DatabaseError(QStringLiteral("disk")).what(), "DatabaseError(DATABASE_FAILURE): disk");
}

}  // namespace
}  // namespace ovra
