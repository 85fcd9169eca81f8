/*
 * Builds the preview track of a running recognition from the windows finished so far, writes it to
 * disk and publishes a state for it. check() compares the finished and translated counts with
 * those of the last written track and calls refresh() when either has changed. refresh() takes its
 * cues from collect() and keeps the results in the controller and the pipeline's run.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_live_track.h"

#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_pipeline.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"

namespace ovra {

void SubtitleAsrLiveTrack::check() {
  SubtitleAsrController &c = p_.c_;
  const auto &run = p_.p_;
  if (!run.active || refreshInFlight_ || !c.scheduler_) {
    return;
  }
  int done = 0;
  for (const AsrChunk &chunk : c.scheduler_->chunksSnapshot()) {
    done += chunk.status == AsrChunkStatus::done ? 1 : 0;
  }
  const int translated = int(run.translated.size());
  if (done == run.lastLiveDone && translated == run.lastLiveTranslated) {
    return;
  }
  // Publishing a state notifies listeners, and one that leads back here must not start a second
  // refresh.
  refreshInFlight_ = true;
  refresh(done, translated);
  refreshInFlight_ = false;
}

void SubtitleAsrLiveTrack::refresh(int done, int translated) {
  SubtitleAsrController &c = p_.c_;
  auto &run = p_.p_;
  const auto stillRunning = [&c] {
    return !c.disposed_ && c.busy_ && c.state_.stage != SubtitleAsrStage::ready &&
           c.state_.stage != SubtitleAsrStage::failed;
  };
  if (!stillRunning()) {
    return;
  }
  const QList<SubtitleCue> cues = collect(true);
  // Leaving early keeps the old counts, so the next check tries again.
  if (cues.isEmpty()) {
    return;
  }
  const std::optional<QString> path =
      c.hasProductFolder() ? c.products_.writeLiveTrack(c.currentFile_, c.fileHash_, cues) : std::nullopt;
  if (!path) {
    return;
  }
  c.liveTrackPath_ = path;
  c.liveRevision_ += 1;
  run.lastLiveDone = done;
  run.lastLiveTranslated = translated;
  // After a cancel request the written track stays recorded, but no running stage is published
  // over the cancellation.
  if (!c.cancelRequested_ && run.active && stillRunning() && c.scheduler_) {
    if (!run.recognitionFinished) {
      c.publishStage(SubtitleAsrStage::recognizing,
                     {.progress = c.scheduler_->progress(), .pausedInBackground = c.scheduler_->waiting()});
    } else {
      c.publishStage(SubtitleAsrStage::translating, {.progress = p_.translatedWindowProgress()});
    }
  }
}

QList<SubtitleCue> SubtitleAsrLiveTrack::collect(bool withGuard) const {
  SubtitleAsrController &c = p_.c_;
  const auto &run = p_.p_;
  QList<SubtitleCue> all;
  if (!c.scheduler_) {
    return all;
  }
  const QString key = p_.windowKey();
  for (const AsrChunk &chunk : c.scheduler_->chunksSnapshot()) {
    // Unfinished windows leave gaps: with 0 and 2 done, the cues of 2 follow those of 0 directly.
    if (chunk.status != AsrChunkStatus::done) {
      continue;
    }
    QList<SubtitleCue> cues = p_.windowCues(chunk.index);
    if (cues.isEmpty()) {
      continue;
    }
    if (!run.pinnedLanguage.isEmpty() && run.translated.contains(chunk.index)) {
      if (!c.hasProductFolder()) {
        // Without a product folder, translations are looked up in memory. In both cases a missing
        // translation leaves the recognised cues.
        cues = p_.unsavedWindows_.value(chunk.index, cues);
      } else if (const auto texts = c.windowStore_.read(cues, c.fileHash_, chunk.index, run.pinnedLanguage, key)) {
        cues = mergeTranslations(cues, *texts);
      }
    }
    if (withGuard && run.guard) {
      cues = TranslationQualityGuard::applyToCues(cues, *run.guard).cues;
    }
    all.append(cues);
  }
  return all;
}

}  // namespace ovra
