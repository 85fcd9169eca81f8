#pragma once
// Offering completed downloads back to the swarm while the user allows sharing and the device is on an
// unmetered connection. It stops only what it seeded itself, never a torrent that still downloads, and
// where sharing can never be allowed (no device state on this platform) it asks the engine nothing.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/storage_service.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/downloads/domain/files/local_file_repository.h"
#include "app/downloads/domain/settings/device_state.h"
#include "app/downloads/domain/settings/settings_service.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "app/downloads/domain/tasks/task_resources.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace ovra {

struct SeedingCandidate {
  QString magnet;
  QString downloadPath;
  std::vector<qint64> fileIndexes;
};

// "magnet:?xt=urn:btih:<hash>" of a 40-digit hex info-hash (trimmed, lower-cased); none otherwise.
std::optional<QString> magnetFromInfoHash(const QString &infoHash);

class ShareAcceleration : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxSeeded = 20;

  struct Collaborators {
    std::shared_ptr<TaskRepository> tasks;
    std::shared_ptr<TaskResources> resources;
    std::shared_ptr<LocalFileRepository> localFiles;
    std::shared_ptr<TorrentEngine> engine;
    std::shared_ptr<SettingsService> settings;
    std::shared_ptr<DeviceStateService> deviceState;
    std::shared_ptr<StorageService> storage;
  };

  explicit ShareAcceleration(Collaborators collaborators, QObject *parent = nullptr);
  ~ShareAcceleration() override;

  void start();
  void requestReconcile();
  void dispose();
  bool isRunning() const { return running_; }
  // What this service asked the engine to seed: engine task id → "0,3,5".
  const QHash<QString, QString> &seeded() const { return seeded_; }

 private:
  QCoro::Task<void> reconcile();
  QCoro::Task<void> reconcileOnce();
  QCoro::Task<std::optional<SeedingCandidate>> evaluateCandidate(QString engineTaskId, std::vector<Task> group);
  QCoro::Task<bool> stillDownloading(QString engineTaskId);
  QCoro::Task<bool> stopSeeding(QString engineTaskId);
  // Sharing can be allowed at all on this device.
  bool canEverShare() const;

  Collaborators c_;
  QHash<QString, QString> seeded_;
  QTimer timer_;
  QObject *watch_ = nullptr;
  bool started_ = false;
  bool disposed_ = false;
  bool running_ = false;
  bool wanted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger logger_{QStringLiteral("share.acceleration")};
};

}  // namespace ovra
