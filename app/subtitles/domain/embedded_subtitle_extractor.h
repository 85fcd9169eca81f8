#pragma once

#include "app/core/result.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ovra {

// Reads the cues of a track inside a media container.
class EmbeddedSubtitleExtractor {
 public:
  virtual ~EmbeddedSubtitleExtractor() = default;
  virtual QCoro::Task<Result<QList<SubtitleCue>>> extract(int embeddedIndex, QString mediaPath) = 0;
};

// The extractor this platform installs: no container reader, so every track gives no cues. Its only
// user is translation, which this platform does not offer.
class NoEmbeddedSubtitleExtractor final : public EmbeddedSubtitleExtractor {
 public:
  QCoro::Task<Result<QList<SubtitleCue>>> extract(int embeddedIndex, QString mediaPath) override;
};

}  // namespace ovra
