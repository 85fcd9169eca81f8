/*
 * Translates between failure kinds and their text forms. One constant table, indexed by the enum's
 * integer value, serves both directions: kind to text is a single array access, while text to kind
 * walks the kinds in declaration order and compares wire codes. Nothing changes once it is built,
 * so the functions need no lock and no call order.
 */
#include "app/core/app_error_code.h"

namespace ovra {

namespace detail_error_code {

struct CodeNames {
  const char *name;
  const char *wire;
};

// Row i belongs to the kind whose integer value is i, so a new kind needs its row at the
// enumerator's position. Two swapped rows would still compile and give both kinds the wrong names.
constexpr std::array<CodeNames, kAppErrorCodeCount> kCodeNames{{
    {"unknown", "UNKNOWN"},
    {"cancelled", "CANCELLED"},
    {"notImplemented", "NOT_IMPLEMENTED"},
    {"networkOffline", "NETWORK_OFFLINE"},
    {"networkTimeout", "NETWORK_TIMEOUT"},
    {"networkUnreachable", "NETWORK_UNREACHABLE"},
    {"serverError", "SERVER_ERROR"},
    {"unauthorized", "UNAUTHORIZED"},
    {"authenticationRequired", "AUTHENTICATION_REQUIRED"},
    {"forbidden", "FORBIDDEN"},
    {"notFound", "NOT_FOUND"},
    {"conflict", "CONFLICT"},
    {"rateLimited", "RATE_LIMITED"},
    {"validationFailed", "VALIDATION_FAILED"},
    {"invalidMagnet", "INVALID_MAGNET"},
    {"capacityExceeded", "CAPACITY_EXCEEDED"},
    {"entitlementRequired", "ENTITLEMENT_REQUIRED"},
    {"taskStateInvalid", "TASK_STATE_INVALID"},
    {"taskDownloadStalled", "TASK_DOWNLOAD_STALLED"},
    {"taskLocalFileMissing", "TASK_LOCAL_FILE_MISSING"},
    {"concurrencyLimitReached", "CONCURRENCY_LIMIT_REACHED"},
    {"vaultLocked", "VAULT_LOCKED"},
    {"vaultDisabled", "VAULT_DISABLED"},
    {"vaultPasswordNotSet", "VAULT_PASSWORD_NOT_SET"},
    {"vaultPasswordInvalid", "VAULT_PASSWORD_INVALID"},
    {"vaultPasswordTooShort", "VAULT_PASSWORD_TOO_SHORT"},
    {"databaseFailure", "DATABASE_FAILURE"},
    {"storageFailure", "STORAGE_FAILURE"},
    {"localFileMissing", "LOCAL_FILE_MISSING"},
    {"configMissing", "CONFIG_MISSING"},
    {"nativeChannelFailure", "NATIVE_CHANNEL_FAILURE"},
    {"torrentEngineUnavailable", "TORRENT_ENGINE_UNAVAILABLE"},
    {"torrentMetadataFailed", "TORRENT_METADATA_FAILED"},
    {"torrentNotFound", "TORRENT_NOT_FOUND"},
    {"torrentMetadataTimeout", "TORRENT_METADATA_TIMEOUT"},
    {"torrentTaskFailed", "TORRENT_TASK_FAILED"},
    {"subtitleProbeFailed", "SUBTITLE_PROBE_FAILED"},
    {"playerUnavailable", "PLAYER_UNAVAILABLE"},
    {"playerUnsupported", "PLAYER_UNSUPPORTED"},
    {"playerFailed", "PLAYER_FAILED"},
    {"fileOpenUnavailable", "FILE_OPEN_UNAVAILABLE"},
}};

// Ties the count to the last enumerator: 40 + 1 == 41. A kind inserted earlier without raising the
// count stops the build; one appended at the end needs this line to name it instead.
static_assert(int(AppErrorCode::fileOpenUnavailable) + 1 == kAppErrorCodeCount);

}  // namespace detail_error_code

const std::array<AppErrorCode, kAppErrorCodeCount> &allAppErrorCodes() {
  static const auto all = [] {
    std::array<AppErrorCode, kAppErrorCodeCount> codes{};
    for (int i = 0; i < kAppErrorCodeCount; ++i) {
      codes[std::size_t(i)] = AppErrorCode(i);
    }
    return codes;
  }();
  return all;
}

// The index is not range-checked, so code must be a declared kind.
QString wireCode(AppErrorCode code) {
  return QString::fromLatin1(detail_error_code::kCodeNames[std::size_t(code)].wire);
}

QString codeName(AppErrorCode code) {
  return QString::fromLatin1(detail_error_code::kCodeNames[std::size_t(code)].name);
}

QString toString(AppErrorCode code) { return QStringLiteral("AppErrorCode.") + codeName(code); }

AppErrorCode appErrorCodeFromCode(const std::optional<QString> &text, AppErrorCode fallback) {
  if (!text || text->isEmpty()) {
    return fallback;
  }
  // NOT_FOUND fails on rows 0 to 9 and matches row 10; not_found matches no row and gives
  // fallback.
  for (AppErrorCode code : allAppErrorCodes()) {
    if (*text == QLatin1String(detail_error_code::kCodeNames[std::size_t(code)].wire)) {
      return code;
    }
  }
  return fallback;
}

}  // namespace ovra
