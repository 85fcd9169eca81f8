#pragma once

#include "app/core/app_error_code.h"
#include "app/core/json_qt.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class AppError;
class HttpFailure;

// Errors are shared immutable values: a Failure, a log record and a page may hold the same one.
using AppErrorPtr = std::shared_ptr<const AppError>;

// The fields every app error carries. details is a JSON object, or null for "no details".
struct AppErrorFields {
  AppErrorCode code = AppErrorCode::unknown;
  QString message;
  JsonMap details;
  std::exception_ptr cause;
  QString stackTrace;  // empty: none
  bool retryable = false;
};

// The app's one failure type: thrown inside services, caught by type, carried by Failure. Abstract;
// the concrete class follows the kind (classForCode). Any other thrown object becomes one through
// AppError::from.
class AppError : public std::exception {
 public:
  ~AppError() override = default;

  AppErrorCode code() const { return fields_.code; }
  QString wireCode() const { return ovra::wireCode(fields_.code); }
  const QString &message() const { return fields_.message; }
  // The object thrown first, if any.
  const std::exception_ptr &cause() const { return fields_.cause; }
  const QString &stackTrace() const { return fields_.stackTrace; }
  // A JSON object, or null when the error has no details.
  const JsonMap &details() const { return fields_.details; }
  bool hasDetails() const { return fields_.details.is_object(); }
  bool retryable() const { return fields_.retryable; }

  // "NetworkError", "ApiError", ...
  virtual const char *className() const = 0;
  // NetworkError(NETWORK_TIMEOUT): 请求超时
  virtual QString toString() const;
  const char *what() const noexcept override;

  // Throws this error as its concrete class, so catch (const ApiError &) works on a rethrow.
  [[noreturn]] virtual void raise() const = 0;
  virtual AppErrorPtr clone() const = 0;

  template <class E>
  const E *as() const {
    return dynamic_cast<const E *>(this);
  }
  template <class E>
  bool is() const {
    return as<E>() != nullptr;
  }

  // A copy of the same class with every field (kind, message, cause, stack trace, retryable flag and
  // the class's own fields such as HTTP status, server code, native code and channel) kept; only the
  // details are replaced.
  AppErrorPtr copyWithDetails(JsonMap details) const;

  // An error of the kind's class. NetworkError is always retryable; NativeError and UnknownError take
  // retryable as passed; every other class is not retryable. CancelledError and
  // FeatureUnavailableError keep neither cause nor stack trace.
  static AppErrorPtr create(AppErrorCode code, QString message, JsonMap details = {},
                            std::exception_ptr cause = nullptr, QString stackTrace = {}, bool retryable = false);

  // Normalises anything thrown. An AppError comes back as the very same object.
  static AppErrorPtr from(std::exception_ptr thrown, QString stackTrace = {});
  // The exception being handled (call inside a catch block).
  static AppErrorPtr fromCurrent(QString stackTrace = {}) {
    return from(std::current_exception(), std::move(stackTrace));
  }
  // An error already in hand.
  static AppErrorPtr from(const AppErrorPtr &error) { return error; }
  static AppErrorPtr from(const AppError &error) { return error.clone(); }

  // A NetworkError when no answer arrived, else an ApiError from the status and the answer body.
  static AppErrorPtr fromHttpFailure(const HttpFailure &failure, std::exception_ptr cause = nullptr,
                                     QString stackTrace = {});

 protected:
  explicit AppError(AppErrorFields fields) : fields_(std::move(fields)) {}
  AppError(const AppError &) = default;
  AppError &operator=(const AppError &) = default;

  void setDetails(JsonMap details) {
    fields_.details = std::move(details);
    what_.clear();
  }

 private:
  AppErrorFields fields_;
  mutable std::string what_;
};

// The class name that AppError::create builds for a kind.
const char *classForCode(AppErrorCode code);

// The decoded answer body's error parts: "message", else "msg", else "error"; "code", else
// "errorCode" (a number as its decimal text); "details" when it is an object. Only a JSON object has
// them.
std::optional<QString> httpErrorMessage(const nlohmann::json &body);
std::optional<QString> httpErrorCode(const nlohmann::json &body);
std::optional<JsonMap> httpErrorDetails(const nlohmann::json &body);

// A text form of the current call stack, for the uncaught-error handlers.
QString captureStackTrace(int skipFrames = 1);

namespace detail_app_error {

// Supplies the class name, raise and clone of one concrete class.
template <class Derived>
class AppErrorOf : public AppError {
 public:
  const char *className() const override { return Derived::kClassName; }
  [[noreturn]] void raise() const override { throw static_cast<const Derived &>(*this); }
  AppErrorPtr clone() const override { return std::make_shared<Derived>(static_cast<const Derived &>(*this)); }

 protected:
  explicit AppErrorOf(AppErrorFields fields) : AppError(std::move(fields)) {}
  friend class ovra::AppError;
};

}  // namespace detail_app_error

// The classes that hold nothing beyond the common fields. Each has a constructor with an explicit kind
// and, where the family has one main kind, a shorter one that uses it.
#define OVRA_APP_ERROR_KIND_CTOR(Class, retryableExpr, keepCause)                                     \
  Class(AppErrorCode code, QString message, JsonMap details = {}, std::exception_ptr cause = nullptr, \
        QString stackTrace = {})                                                                      \
      : AppErrorOf(AppErrorFields{code, std::move(message), std::move(details),                       \
                                  (keepCause) ? std::move(cause) : nullptr,                           \
                                  (keepCause) ? std::move(stackTrace) : QString(), (retryableExpr)}) {}

#define OVRA_APP_ERROR_DEFAULT_CTOR(Class, defaultCode)                                                              \
  explicit Class(QString message, JsonMap details = {}, std::exception_ptr cause = nullptr, QString stackTrace = {}) \
      : Class(defaultCode, std::move(message), std::move(details), std::move(cause), std::move(stackTrace)) {}

#define OVRA_SIMPLE_APP_ERROR(Class, defaultCode, retryableExpr, keepCause) \
  class Class final : public detail_app_error::AppErrorOf<Class> {          \
   public:                                                                  \
    static constexpr const char *kClassName = #Class;                       \
    OVRA_APP_ERROR_KIND_CTOR(Class, retryableExpr, keepCause)               \
    OVRA_APP_ERROR_DEFAULT_CTOR(Class, defaultCode)                         \
  };

OVRA_SIMPLE_APP_ERROR(CancelledError, AppErrorCode::cancelled, false, false)
OVRA_SIMPLE_APP_ERROR(FeatureUnavailableError, AppErrorCode::notImplemented, false, false)
OVRA_SIMPLE_APP_ERROR(ValidationError, AppErrorCode::validationFailed, false, true)
OVRA_SIMPLE_APP_ERROR(CapacityError, AppErrorCode::capacityExceeded, false, true)
OVRA_SIMPLE_APP_ERROR(EntitlementError, AppErrorCode::entitlementRequired, false, true)
OVRA_SIMPLE_APP_ERROR(TaskError, AppErrorCode::taskStateInvalid, false, true)
OVRA_SIMPLE_APP_ERROR(VaultError, AppErrorCode::vaultLocked, false, true)
OVRA_SIMPLE_APP_ERROR(DatabaseError, AppErrorCode::databaseFailure, false, true)
OVRA_SIMPLE_APP_ERROR(StorageError, AppErrorCode::storageFailure, false, true)
OVRA_SIMPLE_APP_ERROR(ConfigError, AppErrorCode::configMissing, false, true)
OVRA_SIMPLE_APP_ERROR(FileOpenError, AppErrorCode::fileOpenUnavailable, false, true)
// Network failures are worth repeating whatever the caller says.
OVRA_SIMPLE_APP_ERROR(NetworkError, AppErrorCode::networkUnreachable, true, true)

#undef OVRA_SIMPLE_APP_ERROR
#undef OVRA_APP_ERROR_DEFAULT_CTOR
#undef OVRA_APP_ERROR_KIND_CTOR

// Anything thrown that the app does not know; retryable as the caller says.
class UnknownError final : public detail_app_error::AppErrorOf<UnknownError> {
 public:
  static constexpr const char *kClassName = "UnknownError";
  explicit UnknownError(QString message, JsonMap details = {}, std::exception_ptr cause = nullptr,
                        QString stackTrace = {}, bool retryable = false)
      : AppErrorOf(AppErrorFields{AppErrorCode::unknown, std::move(message), std::move(details), std::move(cause),
                                  std::move(stackTrace), retryable}) {}
};

// A failed answer of the service: adds the HTTP status and the service's own error code.
class ApiError final : public detail_app_error::AppErrorOf<ApiError> {
 public:
  static constexpr const char *kClassName = "ApiError";
  ApiError(AppErrorCode code, QString message, std::optional<int> httpStatus = std::nullopt,
           std::optional<QString> serverCode = std::nullopt, JsonMap details = {}, std::exception_ptr cause = nullptr,
           QString stackTrace = {}, bool retryable = false)
      : AppErrorOf(AppErrorFields{code, std::move(message), std::move(details), std::move(cause), std::move(stackTrace),
                                  retryable}),
        httpStatus_(httpStatus),
        serverCode_(std::move(serverCode)) {}

  std::optional<int> httpStatus() const { return httpStatus_; }
  const std::optional<QString> &serverCode() const { return serverCode_; }
  // ApiError(RATE_LIMITED, http=429, server=AD_REWARD_COOLDOWN): HTTP 429
  QString toString() const override;

 private:
  std::optional<int> httpStatus_;
  std::optional<QString> serverCode_;
};

// A failed native call (a channel, the engine, the player): adds the native code and the channel name.
class NativeError final : public detail_app_error::AppErrorOf<NativeError> {
 public:
  static constexpr const char *kClassName = "NativeError";
  NativeError(AppErrorCode code, QString message, JsonMap details = {}, std::exception_ptr cause = nullptr,
              QString stackTrace = {}, bool retryable = false, std::optional<QString> nativeCode = std::nullopt,
              std::optional<QString> channel = std::nullopt)
      : AppErrorOf(AppErrorFields{code, std::move(message), std::move(details), std::move(cause), std::move(stackTrace),
                                  retryable}),
        nativeCode_(std::move(nativeCode)),
        channel_(std::move(channel)) {}
  explicit NativeError(QString message, JsonMap details = {})
      : NativeError(AppErrorCode::nativeChannelFailure, std::move(message), std::move(details)) {}

  const std::optional<QString> &nativeCode() const { return nativeCode_; }
  const std::optional<QString> &channel() const { return channel_; }

 private:
  std::optional<QString> nativeCode_;
  std::optional<QString> channel_;
};

}  // namespace ovra
