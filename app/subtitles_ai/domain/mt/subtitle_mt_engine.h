#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles_ai/domain/mt/mt_model_meta.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <string>

namespace ovra {

class BinaryMessenger;
class MethodChannel;

// A failure of the translation engine or its channel; the message is the user's text.
class MtEngineError final : public std::exception {
 public:
  explicit MtEngineError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// The client of the on-device translation engine behind the channel "qm/mt_engine". Where no native
// side answers, every load and translation fails with "当前设备不支持端侧翻译".
class SubtitleMtEngine {
 public:
  static constexpr const char *kChannel = "qm/mt_engine";

  explicit SubtitleMtEngine(BinaryMessenger *messenger);
  ~SubtitleMtEngine();

  QCoro::Task<> loadModel(QString key, MtModelFiles files, qint64 threads);
  QCoro::Task<QList<QList<int>>> translate(QList<QList<int>> batch, QString key, qint64 maxNew);
  QCoro::Task<> releaseModel();

 private:
  std::unique_ptr<MethodChannel> channel_;
  AppLogger logger_{QStringLiteral("subtitle.mt.engine")};
};

}  // namespace ovra
