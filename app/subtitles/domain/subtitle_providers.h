#pragma once

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ovra {

// One source of subtitle tracks for a media file. Providers run in ascending priority, each switched on
// by its remote-configuration key.
class SubtitleProvider {
 public:
  virtual ~SubtitleProvider() = default;
  virtual int priority() const = 0;
  virtual QString settingKey() const = 0;
  virtual QString name() const = 0;
  virtual QCoro::Task<Result<QList<SubtitleTrack>>> detect(SubtitleRequest request) = 0;
};

// Reads the subtitle tracks inside a media container.
class EmbeddedSubtitleProbe {
 public:
  virtual ~EmbeddedSubtitleProbe() = default;
  virtual bool isSupported() const = 0;
  virtual QCoro::Task<Result<QList<SubtitleTrack>>> probe(QString mediaPath) = 0;
};

// The probe this platform installs: it finds no tracks. The player's own track list shows the embedded
// tracks the user can choose (buildSubtitleChoices), so nothing here reads containers.
class NoEmbeddedSubtitleProbe final : public EmbeddedSubtitleProbe {
 public:
  bool isSupported() const override { return true; }
  QCoro::Task<Result<QList<SubtitleTrack>>> probe(QString mediaPath) override;
};

class SubtitleEmbeddedProvider final : public SubtitleProvider {
 public:
  explicit SubtitleEmbeddedProvider(std::shared_ptr<EmbeddedSubtitleProbe> probe);

  int priority() const override { return 10; }
  QString settingKey() const override { return QStringLiteral("subtitle.embedded.enabled"); }
  QString name() const override { return QStringLiteral("embedded"); }
  QCoro::Task<Result<QList<SubtitleTrack>>> detect(SubtitleRequest request) override;

 private:
  std::shared_ptr<EmbeddedSubtitleProbe> probe_;
  AppLogger logger_{QStringLiteral("subtitle.embedded")};
};

// Subtitle files beside the media file and those downloaded with its resource, matched by name.
class SubtitleLocalProvider final : public SubtitleProvider {
 public:
  static constexpr int kListingLimit = 500;

  int priority() const override { return 20; }
  QString settingKey() const override { return QStringLiteral("subtitle.local.enabled"); }
  QString name() const override { return QStringLiteral("local"); }
  int listingLimit() const { return kListingLimit; }
  QCoro::Task<Result<QList<SubtitleTrack>>> detect(SubtitleRequest request) override;

 private:
  QList<SubtitleTrack> scan(const SubtitleRequest &request) const;

  AppLogger logger_{QStringLiteral("subtitle.local")};
};

}  // namespace ovra
