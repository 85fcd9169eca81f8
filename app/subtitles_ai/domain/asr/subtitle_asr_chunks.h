#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/asr_segment.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QList>
#include <QString>

#include <optional>

namespace ovra {

// One recognised window: its span in whole milliseconds, its segments in arrival order and the
// milliseconds of speech per language.
struct AsrWindowResult {
  qint64 fromMs = 0;
  qint64 toMs = 0;
  QList<AsrSegment> segments;
  SpeechByLanguage languageMs;
};

// The per-window recognition cache: subtitle_mt/asr-chunks/<fingerprint, only [0-9a-zA-Z_-]>/<index>.json
// holding {"versionKey", "snapshot"}. A window recognised under another model key is a miss.
class SubtitleAsrChunks {
 public:
  explicit SubtitleAsrChunks(QString subtitleMtDir);

  QString chunkFile(const QString &fingerprint, int index) const;
  std::optional<AsrWindowResult> read(const QString &fingerprint, int index, const QString &modelKey) const;
  // Never fails: a failure is logged and leaves the window uncached.
  void write(const QString &fingerprint, int index, const AsrWindowResult &window, const QString &modelKey) const;

 private:
  QString root_;
  AppLogger logger_{QStringLiteral("subtitle.asr.chunks")};
};

}  // namespace ovra
