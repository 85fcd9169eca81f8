#pragma once

#include "app/subtitles/domain/subtitle_cue.h"

#include <QList>

namespace ovra {

class SubtitleAsrPipeline;

// The track of a generation run so far: the recognised windows in order, each with its translation once
// it has one, and the live preview written from it whenever a window is recognised or translated. It
// belongs to its pipeline and reads the pipeline's run state and its controller's products.
class SubtitleAsrLiveTrack {
 public:
  explicit SubtitleAsrLiveTrack(SubtitleAsrPipeline &pipeline) : p_(pipeline) {}
  SubtitleAsrLiveTrack(const SubtitleAsrLiveTrack &) = delete;
  SubtitleAsrLiveTrack &operator=(const SubtitleAsrLiveTrack &) = delete;

  // The cues of every recognised window, translated where the window is; `withGuard` applies the
  // translation quality guard of the run.
  QList<SubtitleCue> collect(bool withGuard) const;
  // Writes the live preview again when windows were recognised or translated since the last one.
  void check();

 private:
  void refresh(int done, int translated);

  SubtitleAsrPipeline &p_;
  bool refreshInFlight_ = false;
};

}  // namespace ovra
