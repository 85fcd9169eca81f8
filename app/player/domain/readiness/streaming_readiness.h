#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/player/domain/readiness/playback_readiness.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace ovra {

class PlaybackReadinessWaiter;
class RemoteConfig;

// Decides whether a file that is still downloading can be handed to the player, and waits for that.
// File reads run on the thread pool (a "moov" box can claim gigabytes); answers come back on the
// calling thread. The wait runs on the given clock and timers, so tests can run it on virtual time.
class StreamingReadiness {
 public:
  using ConfigSource = std::function<RemoteConfig()>;

  StreamingReadiness(ConfigSource config, Clock &clock, TimerSource &timers);

  // One check of the file on disk.
  QCoro::Task<PlaybackReadinessResult> probe(QString fileName, QString path);
  // The current tail window for the video index, clamped to 64 KiB .. 32 MiB.
  qint64 probeBytes() const;
  // Starts a wait whose time-out is the current streaming.prebufferSeconds.
  std::shared_ptr<PlaybackReadinessWaiter> startWaiter(QString fileName, QString path);

 private:
  friend class PlaybackReadinessWaiter;
  QCoro::Task<void> waitUntilReady(std::shared_ptr<PlaybackReadinessWaiter> waiter, QString fileName, QString path,
                                   qint64 timeoutSeconds);

  ConfigSource config_;
  Clock &clock_;
  TimerSource &timers_;
  AppLogger logger_{QStringLiteral("streaming.readiness")};
};

// The blocking check behind StreamingReadiness::probe (runs on a worker thread). A file-system failure
// is thrown as std::runtime_error.
PlaybackReadinessResult probeFileBlocking(const QString &fileName, const QString &path, qint64 probeBytes);

}  // namespace ovra
