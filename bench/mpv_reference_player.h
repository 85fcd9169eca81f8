#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace ovra {

// The mpv command-line player as the latency benchmark's reference: one process for the whole run under
// the same X server, driven over its JSON IPC socket. A time runs from writing the command to reading the
// "playback-restart" event that ends it (the new frame is ready; the player draws it on its own thread).
class MpvReferencePlayer {
 public:
  MpvReferencePlayer() = default;
  ~MpvReferencePlayer();
  MpvReferencePlayer(const MpvReferencePlayer &) = delete;
  MpvReferencePlayer &operator=(const MpvReferencePlayer &) = delete;

  // Starts the player; the reason when it could not be started or reached.
  std::optional<QString> start(int width, int height);
  // Each time in milliseconds, or none when the event did not come.
  std::optional<double> openMs(const QString &path);
  // Stops the current file first (untimed), then times the open from the idle player.
  std::optional<double> openFromIdleMs(const QString &path);
  std::optional<double> seekMs(double seconds);
  bool setPaused(bool paused);
  double duration();

 private:
  std::optional<double> timeUntilRestart(const QJsonArray &command);
  std::optional<QJsonObject> request(const QJsonArray &command);
  void send(const QJsonArray &command, qint64 requestId);
  bool waitForEvent(const QString &name, int limitMs);
  std::optional<QJsonObject> nextMessage(int limitMs);
  // Drops whatever the player has sent so far, so a late event cannot end the next measurement.
  void discardPending();

  QTemporaryDir dir_;
  QProcess process_;
  QLocalSocket socket_;
  QByteArray buffer_;
  qint64 nextRequestId_ = 1;
};

}  // namespace ovra
