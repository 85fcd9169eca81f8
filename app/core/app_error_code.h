#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace ovra {

// The app's failure kinds. The declaration order is part of the contract: fromCode scans in this order
// and the per-kind user texts follow it. Each kind travels as its wire code, the name in UPPER_SNAKE_CASE.
enum class AppErrorCode {
  unknown,
  cancelled,
  notImplemented,
  networkOffline,
  networkTimeout,
  networkUnreachable,
  serverError,
  unauthorized,
  authenticationRequired,
  forbidden,
  notFound,
  conflict,
  rateLimited,
  validationFailed,
  invalidMagnet,
  capacityExceeded,
  entitlementRequired,
  taskStateInvalid,
  taskDownloadStalled,
  taskLocalFileMissing,
  concurrencyLimitReached,
  vaultLocked,
  vaultDisabled,
  vaultPasswordNotSet,
  vaultPasswordInvalid,
  vaultPasswordTooShort,
  databaseFailure,
  storageFailure,
  localFileMissing,
  configMissing,
  nativeChannelFailure,
  torrentEngineUnavailable,
  torrentMetadataFailed,
  torrentNotFound,
  torrentMetadataTimeout,
  torrentTaskFailed,
  subtitleProbeFailed,
  playerUnavailable,
  playerUnsupported,
  playerFailed,
  fileOpenUnavailable,
};

inline constexpr int kAppErrorCodeCount = 41;

// Every kind in declaration order.
const std::array<AppErrorCode, kAppErrorCodeCount> &allAppErrorCodes();

// "TORRENT_NOT_FOUND" for torrentNotFound.
QString wireCode(AppErrorCode code);
// "torrentNotFound".
QString codeName(AppErrorCode code);
// "AppErrorCode.torrentNotFound".
QString toString(AppErrorCode code);

// The first kind whose wire code equals text exactly (case matters); an empty, missing or unknown text
// gives fallback.
AppErrorCode appErrorCodeFromCode(const std::optional<QString> &text, AppErrorCode fallback = AppErrorCode::unknown);
inline AppErrorCode appErrorCodeFromCode(QStringView text, AppErrorCode fallback = AppErrorCode::unknown) {
  return appErrorCodeFromCode(std::optional<QString>(text.toString()), fallback);
}

}  // namespace ovra
