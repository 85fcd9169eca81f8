#pragma once

#include "app/core/app_logger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace ovra {

class SubtitleAsrScheduler;

inline const QString kAsrStartFailed = QStringLiteral("识别启动失败，请重试");

// A share of the work as the whole percent the background notice shows.
inline int asrPercentOf(double fraction) { return int(std::clamp(fraction * 100.0, 0.0, 100.0)); }

// The recogniser's model for one scheduler: installs and prepares the model the device can hold before
// the first window, and when recognition runs slower than real time (or the viewer seeks far) plans a
// switch to the low-memory model, which happens before the next window. It belongs to its scheduler and
// keeps its state there (current model, files, planned target).
class SubtitleAsrModelLoader {
 public:
  explicit SubtitleAsrModelLoader(SubtitleAsrScheduler &scheduler) : s_(scheduler) {}
  SubtitleAsrModelLoader(const SubtitleAsrModelLoader &) = delete;
  SubtitleAsrModelLoader &operator=(const SubtitleAsrModelLoader &) = delete;

  // Installs and prepares the chosen model; false when the run cannot go on (the scheduler has failed or
  // stopped).
  QCoro::Task<bool> prepare();
  // Starts planning the switch once; the planning runs beside the pump.
  void requestSwitch(const QString &reason, const LogData &data);
  // Waits for a running planning and loads its target, if there is one.
  QCoro::Task<> applyPlannedSwitch();

 private:
  QCoro::Task<> planSwitch(QString reason, LogData data);

  SubtitleAsrScheduler &s_;
};

}  // namespace ovra
