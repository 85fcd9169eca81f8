#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/shared_task.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"
#include "app/subtitles_ai/domain/mt/mt_model_meta.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_engine.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_store.h"
#include "app/subtitles_ai/domain/mt/translate_progress.h"
#include "app/subtitles_ai/domain/mt/unigram_tokenizer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class BinaryMessenger;

// The package settings of one translation language.
struct MtModelSpec {
  QString version;
  QString url;
  QString sha256;

  static MtModelSpec fromConfig(const RemoteConfig &config, const QString &language);
  // Fetched and used only with a safe version, an https address and a full SHA-256 digest.
  bool isAvailable() const;
};

// The models that take a language to Chinese, in order ("ja" → "ja", "en"); empty when there is none.
QStringList translationChainFor(const QString &sourceLanguage);
// "ja-3+en-7" for the configured packages of a language's chain; none when a package is not usable or
// the language has no chain.
std::optional<QString> mtModelVersionKey(const RemoteConfig &config, const QString &sourceLanguage);

// Translates subtitle texts into Chinese on the device: installs and loads each model of the language's
// chain, then sends the lines in batches of token ids to the engine and decodes its answer.
class SubtitleTranslator {
 public:
  using ConfigReader = std::function<RemoteConfig()>;
  using Check = std::function<bool()>;

  SubtitleTranslator(QString subtitleMtDir, ConfigReader config, BinaryMessenger *messenger,
                     SubtitleMtDownload::Options downloadOptions = {});

  const SubtitleMtStore &store() const { return store_; }

  QCoro::Task<QList<SubtitleCue>> translateCues(Check networkAllowed, QList<SubtitleCue> cues, Check cancelled,
                                                QString sourceLanguage, TranslateProgressFn progress = {});
  QCoro::Task<MtModelFiles> ensureModel(QString language, TranslateProgressFn progress, Check networkAllowed,
                                        Check cancelled);
  // A second installation of the same package while one runs joins it.
  QCoro::Task<MtModelFiles> installModel(QString language, MtModelSpec spec, TranslateProgressFn progress,
                                         Check cancelled);
  QCoro::Task<QStringList> translateBatch(QString language, MtModelFiles files, QStringList texts,
                                          TranslateProgressFn progress, int passIndex, int passCount, int batchSize,
                                          Check cancelled);
  QCoro::Task<bool> needsModelDownload(QString sourceLanguage);
  QCoro::Task<> releaseModels();

 private:
  QCoro::Task<MtModelFiles> runInstall(QString language, MtModelSpec spec, TranslateProgressFn progress,
                                       Check cancelled);
  const UnigramTokenizer &tokenizerFor(const QString &language, const MtModelFiles &files);

  SubtitleMtStore store_;
  std::shared_ptr<SubtitleMtDownload> download_;
  SubtitleMtEngine engine_;
  ConfigReader config_;
  QString tokenizerKey_;
  std::optional<UnigramTokenizer> tokenizer_;
  QHash<QString, std::shared_ptr<SharedTask<MtModelFiles>>> installing_;
  AppLogger logger_{QStringLiteral("subtitle.translator")};
};

}  // namespace ovra
