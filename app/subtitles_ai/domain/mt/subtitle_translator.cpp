/*
 * Carries subtitle cues through one or two translation models, feeding the output of one pass into
 * the next. For each pass translateCues has ensureModel find or install the package and load it,
 * then translateBatch encodes the lines, calls the engine and decodes the replies. Texts keep
 * their cue's index throughout, which is how translations find their way back. Settings come from
 * a reader called afresh for each use. Running installations and one tokenizer are cached in
 * members, so code that suspends must not hold references into that state.
 */
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"

#include "app/subtitles/domain/subtitle_patterns.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/models/model_package_install.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <algorithm>
#include <limits>

namespace ovra {

namespace {

QString mtKey(const QString &language, const char *suffix) {
  return QStringLiteral("subtitle.translate.mt.") + language + QLatin1Char('.') + QLatin1String(suffix);
}

// A missing or null setting gives an empty string, which isAvailable later rejects. Other values
// that are not strings are written out as JSON, so a version configured as the number 3 reads as
// "3".
QString configText(const RemoteConfig &config, const QString &key) {
  const auto value = config[key];
  if (!value || value->is_null()) {
    return {};
  }
  return value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString::fromStdString(value->dump());
}

[[noreturn]] void throwCancelled() {
  throw SubtitleJobError(QStringLiteral("已取消翻译"), QStringLiteral("MT_CANCELLED"));
}

// Makes one line of a cue's text, since each cue is sent as a single entry: "Hello\n  world\n"
// becomes "Hello world". A cue of blank lines becomes an empty string but keeps its place in the
// list.
QString joinedLines(const QString &text) {
  QStringList lines;
  for (QStringView line : QStringView(text).split(u'\n')) {
    const QString t = ecmaTrimmed(line);
    if (!t.isEmpty()) {
      lines << t;
    }
  }
  return lines.join(QLatin1Char(' '));
}

}  // namespace

MtModelSpec MtModelSpec::fromConfig(const RemoteConfig &config, const QString &language) {
  return MtModelSpec{configText(config, mtKey(language, "version")), configText(config, mtKey(language, "url")),
                     configText(config, mtKey(language, "sha256"))};
}

// The version becomes part of folder and file names, so it has to be a safe path component before
// any path is built from it. An absent setting arrives here as an empty string and fails.
bool MtModelSpec::isAvailable() const {
  return !version.trimmed().isEmpty() && !url.trimmed().isEmpty() && isSafePathComponent(version) && isHttpsUrl(url) &&
         isSha256Hex(sha256);
}

// Matching ignores case and outer spaces but is otherwise exact: " JA " gives "ja", "en", while
// "en-US" gives an empty chain.
QStringList translationChainFor(const QString &sourceLanguage) {
  const QString l = sourceLanguage.trimmed().toLower();
  if (l == QLatin1String("en")) {
    return {QStringLiteral("en")};
  }
  if (l == QLatin1String("ja") || l == QLatin1String("ko") || l == QLatin1String("ru")) {
    return {l, QStringLiteral("en")};
  }
  return {};
}

std::optional<QString> mtModelVersionKey(const RemoteConfig &config, const QString &sourceLanguage) {
  const QStringList chain = translationChainFor(sourceLanguage);
  if (chain.isEmpty()) {
    return std::nullopt;
  }
  QStringList parts;
  for (const QString &language : chain) {
    const MtModelSpec spec = MtModelSpec::fromConfig(config, language);
    // One unusable package voids the whole key, because the chain cannot run without each of its
    // models.
    if (!spec.isAvailable()) {
      return std::nullopt;
    }
    parts << language + QLatin1Char('-') + spec.version;
  }
  return parts.join(QLatin1Char('+'));
}

SubtitleTranslator::SubtitleTranslator(QString subtitleMtDir, ConfigReader config, BinaryMessenger *messenger,
                                       SubtitleMtDownload::Options downloadOptions)
    : store_(std::move(subtitleMtDir)),
      download_(std::make_shared<SubtitleMtDownload>(std::move(downloadOptions))),
      engine_(messenger),
      config_(std::move(config)) {}

QCoro::Task<QList<SubtitleCue>> SubtitleTranslator::translateCues(Check networkAllowed, QList<SubtitleCue> cues,
                                                                  Check cancelled, QString sourceLanguage,
                                                                  TranslateProgressFn progress) {
  const QStringList chain = translationChainFor(sourceLanguage);
  // Checked before the empty list, so an unsupported language fails even when there are no cues.
  if (chain.isEmpty()) {
    throw SubtitleJobError(QStringLiteral("暂不支持这门语言的字幕翻译"), QStringLiteral("MT_LANGUAGE_UNSUPPORTED"));
  }
  // Returns before any model is looked up, so an empty list causes no download or load.
  if (cues.isEmpty()) {
    co_return cues;
  }
  qint64 batchSize = config_().getInt(QStringLiteral("subtitle.translate.mt.batchSize"), 8);
  // The upper bound keeps the later cast to int from overflowing. A setting of 0 would also stop
  // translateBatch from advancing.
  if (batchSize < 1 || batchSize > std::numeric_limits<int>::max()) {
    // The engine calls need at least one line each; an unusable setting falls back to the default.
    batchSize = 8;
  }
  QStringList texts;
  texts.reserve(cues.size());
  for (const SubtitleCue &cue : cues) {
    texts << joinedLines(cue.text);
  }
  // For "ja" pass 0 uses the "ja" model on the cue texts, and pass 1 uses the "en" model on what
  // pass 0 returned. The model is loaded directly before its own pass.
  for (int k = 0; k < chain.size(); ++k) {
    const MtModelFiles files = co_await ensureModel(chain[k], progress, networkAllowed, cancelled);
    texts = co_await translateBatch(chain[k], files, texts, progress, k, int(chain.size()), int(batchSize), cancelled);
  }
  QList<SubtitleCue> out;
  out.reserve(cues.size());
  for (qsizetype i = 0; i < cues.size(); ++i) {
    SubtitleCue cue = cues[i];
    // Only the translation is set; the copied cue keeps its original text. value() gives an empty
    // string for an index past the end.
    cue.translation = ecmaTrimmed(texts.value(i));
    out.append(std::move(cue));
  }
  co_return out;
}

// Returns the files of a model that the engine has loaded. An installed model skips both the
// network check and the download, but it is still passed to loadModel on each call. An empty
// networkAllowed counts as permission, and an empty cancelled as never cancelled.
QCoro::Task<MtModelFiles> SubtitleTranslator::ensureModel(QString language, TranslateProgressFn progress,
                                                          Check networkAllowed, Check cancelled) {
  if (cancelled && cancelled()) {
    throwCancelled();
  }
  const MtModelSpec spec = MtModelSpec::fromConfig(config_(), language);
  // Comes before the disk lookup, so an installed model is not used while its settings are
  // unusable.
  if (!spec.isAvailable() || !isSafePathComponent(language)) {
    throw SubtitleJobError(QStringLiteral("字幕翻译暂时不可用，请稍后再试"), QStringLiteral("MT_MODEL_UNAVAILABLE"));
  }
  std::optional<MtModelFiles> files = store_.readConfigNow(language, spec.version);
  if (!files) {
    if (networkAllowed && !networkAllowed()) {
      throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续使用字幕翻译"), QStringLiteral("MT_WIFI_ONLY"));
    }
    files = co_await installModel(language, spec, progress, cancelled);
    logger_.info(QStringLiteral("mt model installed"), {{"language", language}, {"version", spec.version}});
  }
  const qint64 threads = config_().getInt(QStringLiteral("subtitle.translate.mt.numThreads"), 0);
  co_await engine_.loadModel(language, *files, threads);
  co_return MtModelFiles(*files);
}

QCoro::Task<MtModelFiles> SubtitleTranslator::installModel(QString language, MtModelSpec spec,
                                                           TranslateProgressFn progress, Check cancelled) {
  // The address is part of the key, so a package whose address changes under the same version gets
  // an installation of its own.
  const QString key = language + QLatin1Char('@') + spec.version + QLatin1Char('@') + spec.url;
  std::shared_ptr<SharedTask<MtModelFiles>> shared = installing_.value(key);
  if (!shared) {
    shared = std::make_shared<SharedTask<MtModelFiles>>();
    installing_.insert(key, shared);
  }
  // The lambda holds copies of its values, so it does not depend on this caller's arguments. The
  // local shared pointer keeps the task alive even if its map entry goes during the wait.
  auto job = shared->run(
      [this, language, spec, progress, cancelled] { return runInstall(language, spec, progress, cancelled); });
  MtModelFiles files = co_await std::move(job);
  // Several callers may resume from one installation. The entry is removed only while it still
  // holds this same finished task, so a newer one stored under the key is left alone.
  if (!shared->isRunning() && installing_.value(key) == shared) {
    installing_.remove(key);
  }
  co_return files;
}

// Clears other versions, fetches the verified package, unpacks it and then deletes the downloads.
// Since the clearing comes first, a failed download leaves no older version to fall back on. If
// the fetch throws, the later steps are skipped, including deleteDownloads.
QCoro::Task<MtModelFiles> SubtitleTranslator::runInstall(QString language, MtModelSpec spec,
                                                         TranslateProgressFn progress, Check cancelled) {
  co_await store_.clearOtherVersions(language, spec.version);
  PackageInstallPlan plan;
  plan.url = spec.url.trimmed();
  plan.expectedSha256 = spec.sha256;
  plan.partPath = store_.partFile(language, spec.version);
  plan.zipPath = store_.zipFile(language, spec.version);
  plan.cancelled = cancelled;
  plan.progress = [progress](double v) {
    if (progress) {
      progress(TranslateProgress{SubtitleTranslatePhase::preparingModel, v});
    }
  };
  plan.throwCancelled = [] { throwCancelled(); };
  plan.throwMismatch = [](const QString &) {
    throw SubtitleJobError(QStringLiteral("字幕翻译准备失败，请重试"), QStringLiteral("MT_MODEL_CHECKSUM"));
  };
  plan.throwDownload = [](const QString &message) {
    throw SubtitleJobError(message, QStringLiteral("MT_MODEL_DOWNLOAD"));
  };
  const AppLogger logger = logger_;
  // The plan lives in this coroutine's frame, so the pointer stays valid while the fetch is
  // awaited. Reading through it gives the attempt number at the time of the retry, where a copy
  // would keep the number from now.
  PackageInstallPlan *planPtr = &plan;
  plan.logRetry = [logger, planPtr, language] {
    logger.info(QStringLiteral("mt model download retry"),
                {{"language", language}, {"attempt", planPtr->attemptNumber}});
  };
  plan.logMismatch = [logger, language](int attempt, const QString &) {
    logger.warning(QStringLiteral("mt model checksum mismatch"), {{"language", language}, {"attempt", attempt}});
  };
  co_await fetchVerifiedPackage(*download_, plan);

  std::optional<MtModelFiles> files;
  // C++ forbids co_await inside a catch block. The exception is kept here so that the downloads
  // can be deleted first and it can be thrown again afterwards.
  std::exception_ptr extractFailure;
  try {
    std::function<void(double)> unpackProgress = [progress](double x) {
      if (progress) {
        // Unpacking fills the last 15 percent of the preparing phase: x = 0.5 reports 0.925.
        progress(TranslateProgress{SubtitleTranslatePhase::preparingModel, 0.85 + 0.15 * x});
      }
    };
    auto unpack = store_.extract(language, spec.version, plan.zipPath, std::move(unpackProgress));
    files = co_await std::move(unpack);
  } catch (...) {
    extractFailure = std::current_exception();
  }
  // Runs whether unpacking succeeded, failed or threw, so the next installation does not start
  // from this package.
  co_await store_.deleteDownloads(language, spec.version);
  if (extractFailure) {
    std::rethrow_exception(extractFailure);
  }
  if (!files) {
    throw SubtitleJobError(QStringLiteral("字幕翻译准备失败，请重试"), QStringLiteral("MT_MODEL_EXTRACT"));
  }
  co_return *files;
}

// Keeps one tokenizer, keyed by language and model folder, so a new version is loaded afresh. The
// returned reference is valid only until a call with another key replaces it.
const UnigramTokenizer &SubtitleTranslator::tokenizerFor(const QString &language, const MtModelFiles &files) {
  const QString key = language + QLatin1Char('@') + files.directory;
  if (!tokenizer_ || tokenizerKey_ != key) {
    // Loaded into a local first: if load throws, the cached tokenizer and its key stay as they
    // were and still match.
    UnigramTokenizer loaded = UnigramTokenizer::load(files.tokenizerPath());
    tokenizer_.reset();
    tokenizer_ = std::move(loaded);
    tokenizerKey_ = key;
  }
  return *tokenizer_;
}

// Runs one pass and returns exactly one string per input text. batchSize must be at least 1, or
// the loop would not move on. Cancellation is tested before each batch, so a call already sent to
// the engine is awaited.
QCoro::Task<QStringList> SubtitleTranslator::translateBatch(QString language, MtModelFiles files, QStringList texts,
                                                            TranslateProgressFn progress, int passIndex, int passCount,
                                                            int batchSize, Check cancelled) {
  const qsizetype n = texts.size();
  QStringList results;
  for (qsizetype i = 0; i < n; ++i) {
    // Filled in advance so that a line the engine gives no output for stays an empty string and
    // the indexes still match.
    results << QString();
  }
  const qint64 maxSource = files.meta.maxSourceLength;
  const qint64 maxNew = files.meta.maxTargetLength;
  for (qsizetype start = 0; start < n; start += batchSize) {
    if (cancelled && cancelled()) {
      throwCancelled();
    }
    // With 20 texts and a batch size of 8 the ranges are 0 to 8, 8 to 16 and 16 to 20, the end
    // excluded.
    const qsizetype end = std::min(start + qsizetype(batchSize), n);
    QList<QList<int>> batch;
    {
      // The tokenizer is only borrowed between awaits: another run may replace the cached one meanwhile.
      const UnigramTokenizer &tokenizer = tokenizerFor(language, files);
      for (qsizetype i = start; i < end; ++i) {
        QList<int> ids = tokenizer.encodeText(texts[i]);
        // Shortens a long line but keeps its last id as the ending: with a limit of 4, ids 5, 6,
        // 7, 8, 2 become 5, 6, 7, 2. A limit of 0 or less turns this off.
        if (maxSource > 0 && ids.size() > maxSource) {
          const int eos = ids.last();
          ids.resize(maxSource - 1);
          ids.append(eos);
        }
        batch.append(std::move(ids));
      }
    }
    const QList<QList<int>> outputs = co_await engine_.translate(batch, language, maxNew);
    const UnigramTokenizer &tokenizer = tokenizerFor(language, files);
    // The second bound drops surplus outputs, which would otherwise land on the next batch's lines
    // or past the end of the list.
    for (qsizetype j = 0; j < outputs.size() && start + j < end; ++j) {
      results[start + j] = ecmaTrimmed(tokenizer.decode(outputs[j]));
    }
    if (progress) {
      // Each pass takes an equal share of the progress. In the second of two passes, 8 of 20 lines
      // done gives (0.4 + 1) / 2 = 0.7.
      const double value = (double(end) / double(n) + passIndex) / double(passCount);
      progress(TranslateProgress{SubtitleTranslatePhase::translating, std::clamp(value, 0.0, 1.0)});
    }
  }
  co_return results;
}

QCoro::Task<bool> SubtitleTranslator::needsModelDownload(QString sourceLanguage) {
  // One copy of the settings serves the whole chain, so all its languages are judged by the same
  // configuration. A language without a chain skips the loop and gives false, which does not mean
  // that it can be translated.
  const RemoteConfig config = config_();
  for (const QString &language : translationChainFor(sourceLanguage)) {
    const MtModelSpec spec = MtModelSpec::fromConfig(config, language);
    if (!spec.isAvailable() || !store_.readConfigNow(language, spec.version)) {
      co_return true;
    }
  }
  co_return false;
}

// Only the engine is told to release; the cached tokenizer stays in memory.
QCoro::Task<> SubtitleTranslator::releaseModels() { co_await engine_.releaseModel(); }

}  // namespace ovra
