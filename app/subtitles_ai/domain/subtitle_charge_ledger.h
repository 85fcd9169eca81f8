#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles_ai/domain/subtitle_charge_api.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ovra {

// One controller's side of the crystal charge: the charge step of a run, the immediate refund of a
// failed run, and the refund markers that keep a charge refundable across failures and restarts. A
// marker (<folder>/<request id>.json holding {"userId"}) exists from a successful charge until the run
// succeeds or the charge is refunded.
class SubtitleChargeLedger {
 public:
  struct LogTexts {
    QString refunded;  // info after an immediate refund
    QString deferred;  // warning when the immediate refund failed
  };

  SubtitleChargeLedger(QString markerFolder, std::shared_ptr<SubtitleChargeApi> api, AppLogger logger, LogTexts texts);

  const QString &markerFolder() const { return folder_; }
  const std::optional<QString> &chargedRequestId() const { return charged_; }

  // Charges the run (online), or lets a member go on offline; fails with SubtitleJobError otherwise.
  QCoro::Task<> charge(QString sourceLanguage, bool online, QString requestId, std::optional<QString> userId,
                       bool member);
  // Refunds the active run's charge now, or leaves its marker for a later replay. Never fails.
  QCoro::Task<> refundCharge(std::optional<QString> userId);
  // The run succeeded: the charge stands.
  QCoro::Task<> settle();
  // The run ended without deciding: the charge is no longer the active run's, and its marker (if any)
  // stays on disk for the next replay.
  void forgetCharge() { charged_.reset(); }
  // Replays the markers of this user, except the one of the run in progress. Never fails.
  QCoro::Task<> resumePendingRefunds(QString userId);

  void writeRefundMarker(const QString &requestId, const std::optional<QString> &userId) const;
  void deleteRefundMarker(const QString &requestId) const;
  QString markerFile(const QString &requestId) const;

 private:
  QString folder_;
  std::shared_ptr<SubtitleChargeApi> api_;
  AppLogger logger_;
  LogTexts texts_;
  std::optional<QString> charged_;
};

}  // namespace ovra
