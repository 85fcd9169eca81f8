#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/mt/translate_progress.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The typical ways a machine translation of one short line fails, in the order they are tested.
enum class TranslationQualityIssue { empty, symbolsOnly, strayMarkers, sameAsSource, notChinese, repeated };
QString toString(TranslationQualityIssue issue);  // "TranslationQualityIssue.empty"

// The guard's thresholds; an unusable remote value falls back to its default.
struct TranslationGuardConfig {
  double maxRatio = 4.0;
  int maxChars = 60;
  double repeatRatio = 0.8;
  double strictRatio = 2.0;
  int strictMaxChars = 12;
  double coverageMinRatio = 0.8;

  static TranslationGuardConfig fromConfig(const RemoteConfig &config);
  bool operator==(const TranslationGuardConfig &) const = default;
};

struct TranslationQualityStats {
  QList<SubtitleCue> cues;
  int total = 0;
  int translated = 0;
  int dropped = 0;
  int truncated = 0;

  double coverage() const { return total == 0 ? 0.0 : double(translated) / double(total); }
};

struct GuardedCue {
  SubtitleCue cue;
  bool dropped = false;
  bool truncated = false;
};

class TranslationQualityGuard {
 public:
  static std::optional<TranslationQualityIssue> check(const QString &source, const std::optional<QString> &translation,
                                                      const TranslationGuardConfig &config);
  static GuardedCue applyToCue(const SubtitleCue &cue, const TranslationGuardConfig &config);
  static TranslationQualityStats applyToCues(const QList<SubtitleCue> &cues, const TranslationGuardConfig &config);
};

// Whether some cue's trimmed translation holds a Chinese ideograph.
bool hasChineseTranslation(const QList<SubtitleCue> &cues);
bool containsChinese(QStringView text);

// Text measures, all in code points.
QString cueSourceText(const SubtitleCue &cue);
int visibleLength(QStringView text);
QString normalizeForCompare(QStringView text);
bool isRepetitive(QStringView text, double ratio);
bool translationRepeats(QStringView text, double ratio);
QString truncateTranslation(QStringView text, int limit);

// One translation pass over cues, with a progress callback (may be empty). The caller binds the
// translator, its network and cancel checks and the source language.
using CueTranslatePass = std::function<QCoro::Task<QList<SubtitleCue>>(QList<SubtitleCue>, TranslateProgressFn)>;

// Translates, then translates once more only the lines the guard rejects; the second answer replaces
// the first whatever its quality. Errors of either pass reach the caller.
QCoro::Task<QList<SubtitleCue>> translateWithRetry(CueTranslatePass translate, QList<SubtitleCue> cues,
                                                   TranslationGuardConfig config, const AppLogger *logger,
                                                   TranslateProgressFn progress);

}  // namespace ovra
