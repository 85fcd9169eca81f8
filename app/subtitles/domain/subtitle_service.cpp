/*
 * Runs detection for one media file: collect downloaded subtitle files of its resource, pass them
 * to the enabled providers in priority order, merge their tracks by id, then pick one for play
 * start. A failure in the resource lookup or in one provider is logged or treated as empty, so the
 * remaining sources still count. The configuration is read at each decision, not once per call, so
 * a change made while a task is suspended affects the steps after it.
 */
#include "app/subtitles/domain/subtitle_service.h"

#include "app/core/run_guarded.h"
#include "app/subtitles/domain/subtitle_language.h"

#include <QSet>

#include <algorithm>

namespace ovra {

SubtitleService::SubtitleService(std::vector<std::shared_ptr<SubtitleProvider>> providers, ConfigReader config,
                                 std::shared_ptr<SubtitleResourceFiles> resources)
    : providers_(std::move(providers)), config_(std::move(config)), resources_(std::move(resources)) {
  // Providers of equal priority keep the order they were passed in. The order matters beyond
  // timing, because the first provider to report an id wins in runProviders.
  std::stable_sort(providers_.begin(), providers_.end(),
                   [](const auto &a, const auto &b) { return a->priority() < b->priority(); });
}

QCoro::Task<Result<SubtitleCatalog>> SubtitleService::detect(QString path, QString title, QString resourceId,
                                                             QString resourceFileId, bool vaulted) {
  // The lambda is not a coroutine itself: it returns the task of detectUnguarded, which takes its
  // arguments by value. The task therefore holds its own copies and does not refer back to the
  // closure, though it still needs this service alive.
  auto operation = [this, path, title, resourceId, resourceFileId, vaulted]() -> QCoro::Task<SubtitleCatalog> {
    return detectUnguarded(path, title, resourceId, resourceFileId, vaulted);
  };
  auto job = runGuarded(std::move(operation), QStringLiteral("detectSubtitles"));
  Result<SubtitleCatalog> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<SubtitleCatalog> SubtitleService::detectUnguarded(QString path, QString title, QString resourceId,
                                                              QString resourceFileId, bool vaulted) {
  if (path.isEmpty()) {
    co_return SubtitleCatalog::empty();
  }
  // Read before the first suspension and used twice, for the providers' matching and for the final
  // choice, so both work with the same language.
  const QStringList preferred = preferredLanguages();
  QList<SubtitleCandidate> candidates = co_await resourceCandidates(resourceId);
  SubtitleRequest request{path, title, resourceId, resourceFileId, candidates, preferred, vaulted};
  const QList<SubtitleTrack> tracks = co_await runProviders(std::move(request));
  logger_.info(QStringLiteral("subtitles detected"),
               {{"tracks", tracks.size()}, {"candidates", candidates.size()}, {"vaulted", vaulted}});
  co_return SubtitleCatalog{tracks, autoSelect(tracks, preferred)};
}

QCoro::Task<QList<SubtitleCandidate>> SubtitleService::resourceCandidates(QString resourceId) {
  if (resourceId.isEmpty() || !resources_) {
    co_return QList<SubtitleCandidate>();
  }
  const Result<QList<SubtitleResourceFile>> detail = co_await resources_->resourceFiles(resourceId);
  // Losing the resource's file list costs only its candidates; the providers still run, and the
  // local one still lists sibling files.
  if (detail.isFailure()) {
    logger_.info(QStringLiteral("resource detail unavailable for subtitle association"),
                 {{"resourceId", resourceId.toStdString()}}, detail.error());
    co_return QList<SubtitleCandidate>();
  }
  QList<SubtitleResourceFile> kept;
  for (const SubtitleResourceFile &file : detail.value()) {
    // Either field is enough, so a file whose name lacks a subtitle extension is kept when its
    // path inside the torrent has one.
    if (isTextSubtitlePath(file.name) || isTextSubtitlePath(file.path)) {
      kept.append(file);
    }
  }
  if (kept.isEmpty()) {
    co_return QList<SubtitleCandidate>();
  }
  QStringList ids;
  for (const SubtitleResourceFile &file : kept) {
    ids.append(file.id);
  }
  const Result<QHash<QString, SubtitleLocalFile>> local = co_await resources_->localFiles(ids);
  // A failed lookup is treated like one that found nothing: no file counts as downloaded and the
  // candidate list ends up empty.
  const QHash<QString, SubtitleLocalFile> byId =
      local.isSuccess() ? local.value() : QHash<QString, SubtitleLocalFile>();
  QList<SubtitleCandidate> candidates;
  // Walking the kept files rather than the hash gives candidates in the resource's own order. A
  // file counts only with a record, an existing copy and a non-empty location.
  for (const SubtitleResourceFile &file : kept) {
    const auto it = byId.constFind(file.id);
    if (it != byId.constEnd() && it->exists && !it->localUri.isEmpty()) {
      candidates.append(SubtitleCandidate{it->localUri, true});
    }
  }
  co_return candidates;
}

QCoro::Task<QList<SubtitleTrack>> SubtitleService::runProviders(SubtitleRequest request) {
  QList<SubtitleTrack> tracks;
  QSet<QString> ids;
  const std::vector<std::shared_ptr<SubtitleProvider>> providers = providers_;
  for (const std::shared_ptr<SubtitleProvider> &provider : providers) {
    // A provider is on unless its key says otherwise. The key is read just before its turn, so a
    // switch changed during one provider's work applies to the next.
    if (!config_().getBool(provider->settingKey(), true)) {
      continue;
    }
    const Result<QList<SubtitleTrack>> found = co_await provider->detect(request);
    if (found.isFailure()) {
      logger_.info(QStringLiteral("subtitle provider failed"), {{"provider", provider->name().toStdString()}},
                   found.error());
      continue;
    }
    for (const SubtitleTrack &track : found.value()) {
      // The first track with an id stays: if providers of priority 10 and 20 report the same id,
      // the one from 10 is kept, in its earlier place.
      if (!ids.contains(track.id)) {
        ids.insert(track.id);
        tracks.append(track);
      }
    }
  }
  co_return tracks;
}

QStringList SubtitleService::preferredLanguages() const {
  const RemoteConfig config = config_();
  if (!config.getBool(QStringLiteral("subtitle.autoSelect.enabled"), false)) {
    return {};
  }
  const QString code = normalizeSubtitleLanguage(config.getString(QStringLiteral("subtitle.autoSelect.language"), {}));
  // An empty code means no preference, so the list holds at most one language and never an empty
  // one, which would match tracks of unknown language.
  return code.isEmpty() ? QStringList() : QStringList{code};
}

std::optional<SubtitleTrack> SubtitleService::autoSelect(const QList<SubtitleTrack> &tracks,
                                                         const QStringList &preferred) const {
  if (!config_().getBool(QStringLiteral("subtitle.autoSelect.enabled"), false)) {
    return std::nullopt;
  }
  QList<SubtitleTrack> usable;
  for (const SubtitleTrack &track : tracks) {
    // Bitmap tracks stay in the catalog but are not picked automatically, even when they are the
    // only ones in the preferred language.
    if (!track.isBitmap) {
      usable.append(track);
    }
  }
  if (usable.isEmpty()) {
    return std::nullopt;
  }
  // Preference order outranks track order: with zh preferred and tracks en, zh, the second track
  // is returned.
  for (const QString &code : preferred) {
    for (const SubtitleTrack &track : usable) {
      if (track.language == code) {
        return track;
      }
    }
  }
  // Without a language match the first usable track is taken: zh preferred with tracks en, ja
  // gives en.
  return usable.front();
}

}  // namespace ovra
