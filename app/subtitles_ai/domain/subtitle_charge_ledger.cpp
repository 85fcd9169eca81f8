/*
 * Keeps track of the one charge a run has open and makes sure it ends either settled or refunded,
 * even across restarts. A successful charge sets charged_ and writes a marker file named after the
 * request. settle drops both when the run succeeds, while refundCharge asks for the crystals back
 * and keeps the marker if that fails. resumePendingRefunds later goes through the markers left on
 * disk and retries those of the given user.
 */
#include "app/subtitles_ai/domain/subtitle_charge_ledger.h"

#include "app/core/json_decode.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace ovra {

SubtitleChargeLedger::SubtitleChargeLedger(QString markerFolder, std::shared_ptr<SubtitleChargeApi> api,
                                           AppLogger logger, LogTexts texts)
    : folder_(std::move(markerFolder)), api_(std::move(api)), logger_(std::move(logger)), texts_(std::move(texts)) {}

// The replay takes the request id back from this file name, so an id must pass through the slug
// unchanged for its refund to reach the right charge.
QString SubtitleChargeLedger::markerFile(const QString &requestId) const {
  return QDir(folder_).filePath(cacheKeySlugUntrimmed(requestId) + QStringLiteral(".json"));
}

// The content is {"userId": "u1"}, or null for an unknown user. A failed write is only logged, so
// it does not stop the run that was just charged.
void SubtitleChargeLedger::writeRefundMarker(const QString &requestId, const std::optional<QString> &userId) const {
  if (!QDir().mkpath(folder_)) {
    logger_.warning(QStringLiteral("refund marker write failed"), {}, QStringLiteral("cannot create ") + folder_);
    return;
  }
  nlohmann::json content = {{"userId", userId ? nlohmann::json(userId->toStdString()) : nlohmann::json()}};
  QFile file(markerFile(requestId));
  const QByteArray bytes = QByteArray::fromStdString(content.dump());
  // The flush brings out errors of buffered data here, where they can still be logged.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    logger_.warning(QStringLiteral("refund marker write failed"), {}, file.errorString());
  }
}

void SubtitleChargeLedger::deleteRefundMarker(const QString &requestId) const {
  const QString path = markerFile(requestId);
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    logger_.warning(QStringLiteral("refund marker delete failed"), {}, QStringLiteral("cannot delete the marker"));
  }
}

QCoro::Task<> SubtitleChargeLedger::charge(QString sourceLanguage, bool online, QString requestId,
                                           std::optional<QString> userId, bool member) {
  // Offline, a member goes on without a charge: charged_ stays empty and no marker is written, so
  // a later settle or refund does nothing.
  if (!online) {
    if (member) {
      co_return;
    }
    throw SubtitleJobError(QStringLiteral("需要联网确认本次翻译，连接网络后再试"), QStringLiteral("MT_NEED_NETWORK"));
  }
  std::optional<SubtitleJobError> refused;
  try {
    co_await api_->charge(requestId, sourceLanguage);
  } catch (const AppError &error) {
    const auto *api = error.as<ApiError>();
    // A missing or empty service code is replaced, so the job error carries a code in any case.
    const QString code = api && api->serverCode() && !api->serverCode()->isEmpty() ? *api->serverCode()
                                                                                   : QStringLiteral("MT_CHARGE_FAILED");
    refused.emplace(chargeErrorMessage(error), code);
  }
  if (refused) {
    throw *refused;
  }
  // Reached only after the service accepted the charge. From here until settle or a confirmed
  // refund, the marker lets a later start return the crystals if the app stops midway.
  charged_ = requestId;
  writeRefundMarker(requestId, userId);
}

QCoro::Task<> SubtitleChargeLedger::refundCharge(std::optional<QString> userId) {
  // The id is taken out before the first suspension, so a second call made while the request is
  // under way finds nothing and cannot refund twice.
  const std::optional<QString> id = std::exchange(charged_, std::nullopt);
  if (!id) {
    co_return;
  }
  bool refunded = false;
  try {
    co_await api_->refund(*id);
    refunded = true;
  } catch (const std::exception &error) {
    logger_.warning(texts_.deferred, {}, error);
  }
  if (refunded) {
    logger_.info(texts_.refunded);
    deleteRefundMarker(*id);
  } else {
    // Written anew with the given user, which also covers a first marker that could not be stored.
    writeRefundMarker(*id, userId);
  }
}

QCoro::Task<> SubtitleChargeLedger::settle() {
  // The marker has to go with the id, otherwise the next replay would ask for a refund of a
  // finished run.
  if (const std::optional<QString> id = std::exchange(charged_, std::nullopt)) {
    deleteRefundMarker(*id);
  }
  co_return;
}

QCoro::Task<> SubtitleChargeLedger::resumePendingRefunds(QString userId) {
  try {
    const QDir dir(folder_);
    if (!dir.exists()) {
      co_return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
      QFile file(entry.absoluteFilePath());
      nlohmann::json content;
      bool readable = file.open(QIODevice::ReadOnly);
      if (readable) {
        const QByteArray bytes = file.readAll();
        content = decodeJson(std::string_view(bytes.constData(), bytes.size()));
        readable = !content.is_discarded();
        file.close();
      }
      // Without valid JSON no owner can be found, so the marker is dropped and does not come up at
      // each replay.
      if (!readable) {
        QFile::remove(entry.absoluteFilePath());
        continue;
      }
      QString owner;
      if (content.is_object() && content.contains("userId") && !content["userId"].is_null()) {
        const auto &value = content["userId"];
        // An id stored as a number is compared by its JSON text, so 42 matches the user "42".
        owner =
            value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
      }
      // Markers of other users stay for their own sign-in. One without an owner reads as empty and
      // does not match a signed-in user's id.
      if (owner != userId) {
        continue;
      }
      const QString id = entry.completeBaseName();
      // This charge belongs to a run still open in this object; settle or refundCharge decides its
      // fate, and a refund here would pay back a run in progress.
      if (charged_ && *charged_ == id) {
        continue;
      }
      bool settled = false;
      try {
        co_await api_->refund(id);
        settled = true;
      } catch (const ApiError &error) {
        // A charge the service does not know leaves nothing to return, so its marker is finished
        // too. Other failures reported as AppError keep the marker for the next replay, and the
        // loop moves on to the next one.
        settled = error.serverCode() == QStringLiteral("SUBTITLE_TRANSLATE_CHARGE_NOT_FOUND");
      } catch (const AppError &) {
      }
      if (settled) {
        QFile::remove(entry.absoluteFilePath());
      }
    }
  } catch (const std::exception &error) {
    logger_.info(QStringLiteral("refund queue flush skipped"), {{"reason", QString::fromUtf8(error.what())}});
  }
}

}  // namespace ovra
