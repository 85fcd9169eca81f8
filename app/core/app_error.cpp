/*
 * Brings whatever was thrown into one family of errors, each with a code, a message and details.
 * AppError::from() rethrows the pointer and picks a class by the type it catches; HTTP failures go
 * on to fromHttpFailure(), which reads the status and the reply body through the httpError
 * helpers. AppError::create() takes the other way, from a code to its class through
 * classForCode(). The originally thrown object is mostly kept as the cause, and an AppError passes
 * through unchanged.
 */
#include "app/core/app_error.h"

#include "app/core/failures.h"
#include "app/core/json.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace ovra {

namespace detail_app_error_impl {

QString demangle(const char *name) {
  int status = 0;
  // The returned buffer comes from malloc and belongs to the caller. On failure the mangled name
  // is used instead, and free() accepts the null pointer.
  char *out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  QString text = QString::fromUtf8(status == 0 && out ? out : name);
  std::free(out);
  return text;
}

// The name of the type of the exception being handled, for objects we know nothing else about.
QString currentExceptionTypeName() {
  // Gives a type only while an exception is being handled, so call it from inside a catch block,
  // as from() does in its last handler.
  const std::type_info *type = abi::__cxa_current_exception_type();
  return type ? demangle(type->name()) : QStringLiteral("unknown exception");
}

// The JSON value's text form, as a native reply's details are written into an error.
QString jsonText(const nlohmann::json &value) {
  // A string is taken without its JSON quotes; other values are written as compact JSON, such as
  // {"a":1}.
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

}  // namespace detail_app_error_impl

QString AppError::toString() const {
  return QString::fromLatin1(className()) + u'(' + wireCode() + QStringLiteral("): ") + message();
}

// The text is built on the first call and kept in the object, because the returned pointer must
// stay valid after the call. Since the function is noexcept, a failure while building it, such as
// lack of memory, must end here and gives a fixed literal.
const char *AppError::what() const noexcept {
  if (what_.empty()) {
    try {
      what_ = toString().toStdString();
    } catch (...) {
      return "AppError";
    }
  }
  return what_.c_str();
}

// Errors are shared through pointers to const, so new details go into a copy and other holders see
// no change.
AppErrorPtr AppError::copyWithDetails(JsonMap details) const {
  AppErrorPtr copy = clone();
  // clone() made a fresh, non-const object; only the details change.
  const_cast<AppError &>(*copy).setDetails(std::move(details));
  return copy;
}

// The returned name is also the key by which create() picks the class to build, so a class added
// here needs a branch there too. There is no default label, which lets compilers warn about a code
// without a case.
const char *classForCode(AppErrorCode code) {
  switch (code) {
    case AppErrorCode::unknown:
      return UnknownError::kClassName;
    case AppErrorCode::cancelled:
      return CancelledError::kClassName;
    case AppErrorCode::notImplemented:
      return FeatureUnavailableError::kClassName;
    case AppErrorCode::networkOffline:
    case AppErrorCode::networkTimeout:
    case AppErrorCode::networkUnreachable:
      return NetworkError::kClassName;
    case AppErrorCode::serverError:
    case AppErrorCode::unauthorized:
    case AppErrorCode::authenticationRequired:
    case AppErrorCode::forbidden:
    case AppErrorCode::notFound:
    case AppErrorCode::conflict:
    case AppErrorCode::rateLimited:
      return ApiError::kClassName;
    case AppErrorCode::validationFailed:
    case AppErrorCode::invalidMagnet:
      return ValidationError::kClassName;
    case AppErrorCode::capacityExceeded:
      return CapacityError::kClassName;
    case AppErrorCode::entitlementRequired:
    case AppErrorCode::concurrencyLimitReached:
      return EntitlementError::kClassName;
    case AppErrorCode::taskStateInvalid:
    case AppErrorCode::taskDownloadStalled:
    // A missing file of a task is a task error; the general localFileMissing further down belongs
    // to storage.
    case AppErrorCode::taskLocalFileMissing:
      return TaskError::kClassName;
    case AppErrorCode::vaultLocked:
    case AppErrorCode::vaultDisabled:
    case AppErrorCode::vaultPasswordNotSet:
    case AppErrorCode::vaultPasswordInvalid:
    case AppErrorCode::vaultPasswordTooShort:
      return VaultError::kClassName;
    case AppErrorCode::databaseFailure:
      return DatabaseError::kClassName;
    case AppErrorCode::storageFailure:
    case AppErrorCode::localFileMissing:
      return StorageError::kClassName;
    case AppErrorCode::configMissing:
      return ConfigError::kClassName;
    case AppErrorCode::nativeChannelFailure:
    case AppErrorCode::torrentEngineUnavailable:
    case AppErrorCode::torrentMetadataFailed:
    case AppErrorCode::torrentNotFound:
    case AppErrorCode::torrentMetadataTimeout:
    case AppErrorCode::torrentTaskFailed:
    case AppErrorCode::subtitleProbeFailed:
    case AppErrorCode::playerUnavailable:
    case AppErrorCode::playerUnsupported:
    case AppErrorCode::playerFailed:
      return NativeError::kClassName;
    case AppErrorCode::fileOpenUnavailable:
      return FileOpenError::kClassName;
  }
  // Reached only by a value outside the enum, for example one cast from an integer.
  return UnknownError::kClassName;
}

// Builds the class that belongs to the code. Not every argument reaches every class: retryable is
// used for UnknownError and NativeError only, and CancelledError and FeatureUnavailableError take
// neither cause nor stack trace.
AppErrorPtr AppError::create(AppErrorCode code, QString message, JsonMap details, std::exception_ptr cause,
                             QString stackTrace, bool retryable) {
  const QString cls = QString::fromLatin1(classForCode(code));
  auto m = std::move(message);
  auto d = std::move(details);
  auto c = std::move(cause);
  auto s = std::move(stackTrace);
  // UnknownError takes no code argument, unlike the other classes here.
  if (cls == u"UnknownError") return std::make_shared<UnknownError>(m, d, c, s, retryable);
  if (cls == u"CancelledError") return std::make_shared<CancelledError>(code, m, d);
  if (cls == u"FeatureUnavailableError") return std::make_shared<FeatureUnavailableError>(code, m, d);
  if (cls == u"NetworkError") return std::make_shared<NetworkError>(code, m, d, c, s);
  // There is no HTTP reply behind an error made from a code, so status and server code stay empty
  // and it is not retryable.
  if (cls == u"ApiError") return std::make_shared<ApiError>(code, m, std::nullopt, std::nullopt, d, c, s, false);
  if (cls == u"ValidationError") return std::make_shared<ValidationError>(code, m, d, c, s);
  if (cls == u"CapacityError") return std::make_shared<CapacityError>(code, m, d, c, s);
  if (cls == u"EntitlementError") return std::make_shared<EntitlementError>(code, m, d, c, s);
  if (cls == u"TaskError") return std::make_shared<TaskError>(code, m, d, c, s);
  if (cls == u"VaultError") return std::make_shared<VaultError>(code, m, d, c, s);
  if (cls == u"DatabaseError") return std::make_shared<DatabaseError>(code, m, d, c, s);
  if (cls == u"StorageError") return std::make_shared<StorageError>(code, m, d, c, s);
  if (cls == u"ConfigError") return std::make_shared<ConfigError>(code, m, d, c, s);
  if (cls == u"NativeError") return std::make_shared<NativeError>(code, m, d, c, s, retryable);
  // The remaining class, FileOpenError, is built without a test, so a name with no branch above
  // would also end here.
  return std::make_shared<FileOpenError>(code, m, d, c, s);
}

// Handlers are tried from top to bottom, so a derived type must stand before its base: the JSON
// and logic_error handlers would never run below the one for std::exception. The stackTrace
// argument goes into newly made errors; an AppError that was thrown keeps its own.
AppErrorPtr AppError::from(std::exception_ptr thrown, QString stackTrace) {
  using namespace detail_app_error_impl;
  // Rethrowing a null exception_ptr is undefined behaviour, so null must leave before the try
  // block.
  if (!thrown) {
    return std::make_shared<UnknownError>(QStringLiteral("null"), JsonMap(), nullptr, stackTrace);
  }
  try {
    std::rethrow_exception(thrown);
  } catch (const AppError &error) {
    // The very same object: the pointer shares ownership of the exception that holds it.
    return AppErrorPtr(std::make_shared<std::exception_ptr>(thrown), &error);
  } catch (const MissingPluginError &) {
    // This failure brings no native code of its own, so a fixed one is given; the error is marked
    // as not retryable.
    return std::make_shared<NativeError>(AppErrorCode::nativeChannelFailure,
                                         QStringLiteral("当前平台未注册对应的 Native 实现"), JsonMap(), thrown,
                                         stackTrace, false, QStringLiteral("MISSING_PLUGIN"));
  } catch (const PlatformCallError &failure) {
    // Both an absent and an empty message lead to the fallback text, which ends with the native
    // code.
    const QString message = failure.message() && !failure.message()->isEmpty()
                                ? *failure.message()
                                : QStringLiteral("Native 调用失败：") + failure.code();
    JsonMap details = JsonMap::object();
    // Null stays a JSON null instead of becoming the text "null"; anything else is stored as one
    // string, so an object {"a":1} arrives as its JSON text.
    details["nativeDetails"] = failure.details().is_null() ? JsonMap(nullptr) : JsonMap(jsonText(failure.details()));
    // No cause is passed on here: message, details and code carry what is kept of the failure.
    return std::make_shared<NativeError>(AppErrorCode::nativeChannelFailure, message, details, nullptr, stackTrace,
                                         false, failure.code());
  } catch (const HttpFailure &failure) {
    return fromHttpFailure(failure, thrown, stackTrace);
  } catch (const OperationTimeout &) {
    return std::make_shared<NetworkError>(AppErrorCode::networkTimeout, QStringLiteral("请求超时"), JsonMap(), thrown,
                                          stackTrace);
  } catch (const FormatError &failure) {
    return std::make_shared<ValidationError>(QStringLiteral("数据格式错误：") + QString::fromUtf8(failure.what()),
                                             JsonMap(), thrown, stackTrace);
  } catch (const nlohmann::json::exception &failure) {
    // Parse errors and wrong-type access from the JSON library get the same class and prefix as a
    // FormatError.
    return std::make_shared<ValidationError>(QStringLiteral("数据格式错误：") + QString::fromUtf8(failure.what()),
                                             JsonMap(), thrown, stackTrace);
  } catch (const std::logic_error &failure) {
    // invalid_argument, out_of_range, domain_error, length_error: a bad argument or index.
    const QString text = QString::fromUtf8(failure.what());
    return std::make_shared<ValidationError>(text.isEmpty() ? QStringLiteral("参数不合法") : text, JsonMap(), thrown,
                                             stackTrace);
  } catch (const std::exception &failure) {
    return std::make_shared<UnknownError>(QString::fromUtf8(failure.what()), JsonMap(), thrown, stackTrace);
  } catch (const QString &text) {
    // C++ can throw values that are not exceptions; for the string types handled here the text
    // itself becomes the message.
    return std::make_shared<UnknownError>(text, JsonMap(), thrown, stackTrace);
  } catch (const std::string &text) {
    return std::make_shared<UnknownError>(QString::fromStdString(text), JsonMap(), thrown, stackTrace);
  } catch (const char *text) {
    // A thrown char pointer may be null, and fromUtf8 would then lose the fact, so it is spelled
    // out.
    return std::make_shared<UnknownError>(QString::fromUtf8(text ? text : "null"), JsonMap(), thrown, stackTrace);
  } catch (...) {
    // Nothing can be read from an object of unknown type, so its type name serves as the message.
    return std::make_shared<UnknownError>(currentExceptionTypeName(), JsonMap(), thrown, stackTrace);
  }
}

std::optional<QString> httpErrorMessage(const nlohmann::json &body) {
  if (!body.is_object()) {
    return std::nullopt;
  }
  // The order is the priority. A key whose value yields no text does not end the search:
  // {"message": null, "msg": "busy"} gives "busy".
  for (const char *key : {"message", "msg", "error"}) {
    auto it = body.find(key);
    if (it != body.end()) {
      if (auto text = Json::stringOrNull(*it)) {
        return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> httpErrorCode(const nlohmann::json &body) {
  if (!body.is_object()) {
    return std::nullopt;
  }
  // "code" wins over "errorCode" when both yield a text.
  for (const char *key : {"code", "errorCode"}) {
    auto it = body.find(key);
    if (it != body.end()) {
      if (auto text = Json::stringOrNull(*it)) {
        return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<JsonMap> httpErrorDetails(const nlohmann::json &body) {
  if (!body.is_object()) {
    return std::nullopt;
  }
  auto it = body.find("details");
  // Details of another kind, such as a list or a string, count as absent, and fromHttpFailure()
  // then uses an empty JsonMap.
  if (it == body.end() || !it->is_object()) {
    return std::nullopt;
  }
  // A plain nlohmann::json object sorts its keys, so the copy has them in alphabetical order, not
  // in the order of the reply.
  return JsonMap(*it);
}

// Without a status there was no usable reply and the failure type decides, giving a NetworkError;
// with one, the status and body decide, giving an ApiError.
AppErrorPtr AppError::fromHttpFailure(const HttpFailure &failure, std::exception_ptr cause, QString stackTrace) {
  if (!cause) {
    // Called without the original exception, it wraps a copy of the failure, so the resulting
    // error has a cause either way.
    cause = std::make_exception_ptr(failure);
  }
  if (!failure.status()) {
    AppErrorCode code = AppErrorCode::networkUnreachable;
    switch (failure.type()) {
      case HttpFailure::Type::connectionTimeout:
      case HttpFailure::Type::sendTimeout:
      case HttpFailure::Type::receiveTimeout:
        code = AppErrorCode::networkTimeout;
        break;
      // A cancelled request is still wrapped in a NetworkError here, whereas create() makes a
      // CancelledError for this code. Test the code, not the class, to recognise a cancellation.
      case HttpFailure::Type::cancel:
        code = AppErrorCode::cancelled;
        break;
      default:
        code = AppErrorCode::networkUnreachable;
        break;
    }
    const QString message = failure.message().isEmpty() ? QStringLiteral("网络异常") : failure.message();
    return std::make_shared<NetworkError>(code, message, JsonMap(), cause, stackTrace);
  }
  const int status = *failure.status();
  AppErrorCode code;
  switch (status) {
    case 401:
      code = AppErrorCode::unauthorized;
      break;
    case 403:
      code = AppErrorCode::forbidden;
      break;
    case 404:
      code = AppErrorCode::notFound;
      break;
    case 409:
      code = AppErrorCode::conflict;
      break;
    case 429:
      code = AppErrorCode::rateLimited;
      break;
    default:
      // Statuses without a case are split at 500: 503 becomes serverError, while 400 and 422
      // become validationFailed.
      code = status >= 500 ? AppErrorCode::serverError : AppErrorCode::validationFailed;
      break;
  }
  const nlohmann::json &body = failure.body();
  // A body that is no JSON object, or has no message text, leaves the status as the message: "HTTP
  // 502".
  const QString message = httpErrorMessage(body).value_or(QStringLiteral("HTTP ") + QString::number(status));
  JsonMap details = httpErrorDetails(body).value_or(JsonMap());
  // Only 429 and statuses from 500 up are worth sending again unchanged; 404 or 409 are not marked
  // retryable.
  const bool retryable = code == AppErrorCode::serverError || code == AppErrorCode::rateLimited;
  return std::make_shared<ApiError>(code, message, status, httpErrorCode(body), std::move(details), cause, stackTrace,
                                    retryable);
}

// Adds the raw HTTP status and server code to the usual form. A 503 without a usable body ends in
// "http=503, server=-): HTTP 503"; an error from create() shows "http=null".
QString ApiError::toString() const {
  return QStringLiteral("ApiError(") + wireCode() + QStringLiteral(", http=") +
         (httpStatus_ ? QString::number(*httpStatus_) : QStringLiteral("null")) + QStringLiteral(", server=") +
         serverCode_.value_or(QStringLiteral("-")) + QStringLiteral("): ") + message();
}

// Frame 0 is this function itself, so skipFrames lets a caller drop it and its own helpers.
// Numbering restarts after the skipped frames: with 10 frames and skipFrames 2, frames 2 to 9 are
// listed as #0 to #7. At most 64 frames are captured, and skipping all of them gives an empty
// text.
QString captureStackTrace(int skipFrames) {
  void *frames[64];
  const int count = backtrace(frames, 64);
  // The array and its strings are one malloc block, so a single free() releases both. It is null
  // when memory runs out, and each line then shows "?".
  char **symbols = backtrace_symbols(frames, count);
  QStringList lines;
  for (int i = skipFrames; i < count; ++i) {
    // The number is filled in first, so a "%1" within the symbol text is not taken for a
    // placeholder.
    lines << QStringLiteral("#%1 %2").arg(i - skipFrames).arg(QString::fromUtf8(symbols ? symbols[i] : "?"));
  }
  std::free(symbols);
  return lines.join(u'\n');
}

}  // namespace ovra
