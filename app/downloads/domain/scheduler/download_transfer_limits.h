#pragma once
// The limits the scheduler pushes to the engine after each pass: the peer transport, the session's
// upload limit on a metered network, and each torrent's download limit (none while acceleration runs or
// for a protected stream). Each value is sent only when it changed; the engine's session is probed
// first, and the answer is kept for a while.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/downloads/domain/scheduler/download_scheduler_state.h"
#include "app/downloads/domain/settings/device_state.h"
#include "app/downloads/domain/settings/user_settings.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class DownloadTransferLimits {
 public:
  static constexpr std::chrono::seconds kProbeLifetime{30};

  // `accelerated(now)`: global acceleration runs at that time. `alive` is the owner's flag: false once
  // the owner is gone.
  DownloadTransferLimits(std::shared_ptr<TorrentEngine> engine, std::shared_ptr<DeviceStateService> deviceState,
                         std::function<bool(Instant)> accelerated, std::shared_ptr<bool> alive);

  // Whether the per-torrent download limit holds at a time.
  bool perTorrentLimit(const UserSettings &settings, Instant now) const;
  QCoro::Task<void> apply(std::vector<Task> tasks, UserSettings settings, Instant now);

  // Engine task ids that must never be limited (live stream-while-downloading sessions).
  void setProtectedTorrentSource(std::function<QSet<QString>()> source);
  void restoreDefaultProtectedTorrentSource();
  // Forgets the cached limit and missing mark of a torrent the task service re-added or removed.
  void invalidate(const QString &engineTaskId);
  // Forgets everything sent and probed (a new engine starts from nothing).
  void forgetEngine();

 private:
  // Per torrent: whether any of its files downloads, in first-seen order; and the torrents the engine
  // works on in this run.
  struct TorrentActivity {
    QStringList order;
    QHash<QString, bool> active;
    QSet<QString> held;
  };
  static TorrentActivity activityOf(const std::vector<Task> &tasks);

  QCoro::Task<bool> probeEngineSession(Instant now);
  QCoro::Task<void> applyTransportMode(PeerTransportMode mode);
  QCoro::Task<void> applySessionUploadLimit(qint64 limit);
  // Sends one torrent's limit; false when the owner went away meanwhile.
  QCoro::Task<bool> applyTorrentLimit(QString id, TransferLimit limit);

  std::shared_ptr<TorrentEngine> engine_;
  std::shared_ptr<DeviceStateService> deviceState_;
  std::function<bool(Instant)> accelerated_;
  std::shared_ptr<bool> alive_;
  std::function<QSet<QString>()> protectedTorrents_;

  QHash<QString, TransferLimit> limitCache_;
  QSet<QString> missingInEngine_;
  std::optional<qint64> lastSessionUploadLimit_;
  std::optional<PeerTransportMode> lastTransportMode_;
  std::optional<bool> probeResult_;
  std::optional<Instant> probeExpiry_;
  AppLogger logger_{QStringLiteral("download.scheduler")};
};

}  // namespace ovra
