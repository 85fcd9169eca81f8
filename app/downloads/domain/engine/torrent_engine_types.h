#pragma once
// The records the torrent engine client reads from the engine's replies and events.

#include "app/core/json_qt.h"
#include "app/downloads/domain/tasks/task.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ovra {

struct TorrentEngineStatus {
  bool initialized = false;
  QString message;
  QString platform = QStringLiteral("unknown");
  std::optional<QString> backend;
  QStringList capabilities;

  bool hasBackend() const { return backend && *backend != QStringLiteral("none"); }
  QString toString() const;
  static TorrentEngineStatus fromMap(const JsonMap &map);
};

struct TorrentTaskHandle {
  QString taskId;
  QString infoHash;
  TaskStatus status = TaskStatus::waiting;
  static TorrentTaskHandle fromMap(const JsonMap &map);
};

struct TorrentFileInfo {
  qint64 fileIndex = 0;
  QString path;
  qint64 size = 0;
  std::optional<QString> mimeType;
  static TorrentFileInfo fromMap(const JsonMap &map);
};

struct TorrentMetadata {
  QString infoHash;
  QString name;
  qint64 totalSize = 0;
  std::vector<TorrentFileInfo> files;
  QString toString() const;
  static TorrentMetadata fromMap(const JsonMap &map);
};

struct TorrentFileProgress {
  qint64 fileIndex = 0;
  qint64 size = 0;
  qint64 downloadedBytes = 0;
  bool selected = false;
  bool completed = false;
  QString localPath;
  QString toString() const;
  static TorrentFileProgress fromMap(const JsonMap &map);
};

struct TorrentTaskSnapshot {
  QString taskId;
  TaskStatus status = TaskStatus::waiting;
  double progress = 0;
  qint64 speed = 0;
  qint64 uploadSpeed = 0;
  std::optional<qint64> etaSeconds;
  std::optional<QString> errorCode;
  qint64 activePeers = 0;
  qint64 activeSeeds = 0;
  qint64 dhtNodes = 0;
  std::optional<qint64> pieceLength;
  std::vector<TorrentFileProgress> files;

  // The first entry of this file index, or none.
  const TorrentFileProgress *fileEntry(qint64 fileIndex) const;
  QString toString() const;
  static TorrentTaskSnapshot fromMap(const JsonMap &map);
};

struct ParseDiagnostics {
  bool dhtRunning = false;
  qint64 dhtNodes = 0;
  qint64 peers = 0;
  qint64 seeds = 0;
  QString toString() const;
  static ParseDiagnostics fromMap(const JsonMap &map);
};

struct LocalStreamHandle {
  QString streamUrl;
  QString streamToken;
  qint64 fileSizeBytes = 0;
  // Throws a format error when a field is missing.
  static LocalStreamHandle fromMap(const JsonMap &map);
};

enum class TorrentEngineEventType {
  metadataReceived,
  taskStateChanged,
  taskProgress,
  taskCompleted,
  taskFailed,
  piecePriorityApplied,
  engineError
};
QString torrentEngineEventTypeText(TorrentEngineEventType type);
// A missing or unknown text reads as taskProgress.
TorrentEngineEventType parseTorrentEngineEventType(const QString &text);

struct TorrentEngineEvent {
  TorrentEngineEventType type = TorrentEngineEventType::taskProgress;
  std::optional<QString> taskId;
  std::optional<TorrentTaskSnapshot> snapshot;
  QString toString() const;
};
TorrentEngineEvent parseTorrentEngineEvent(const JsonMap &map);

// The engine's priority numbers (the host clamps to 0..7 and reports 4 for a file never set).
enum class FilePriority { skip, low, normal, high, maximum };
int filePriorityNumber(FilePriority priority);
// A number, a numeric text or a value name; anything else reads as normal.
FilePriority parseFilePriority(const JsonMap &value);

struct AddTaskRequest {
  QString taskId;
  QString magnet;
  QString downloadPath;
  std::vector<qint64> selectedFileIndexes;
  bool sequentialDownload = false;
};

}  // namespace ovra
