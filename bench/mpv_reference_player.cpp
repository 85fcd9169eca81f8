/*
 * Runs mpv as a child process and times its opens and seeks over a local socket that carries one
 * JSON message per line. Commands go out through one sender, and replies and events come back
 * through one line reader that all waits share. A wait throws away the messages it passes over, so
 * only one may be in progress at a time. All calls block the calling thread, and start must
 * succeed before the others are of use.
 */
#include "mpv_reference_player.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace ovra {

namespace {

// Limits each wait for an event or a reply, in milliseconds.
constexpr int kEventLimitMs = 20000;

}  // namespace

// A connected player is asked to quit and gets five seconds before it is killed. One that was
// started but never connected gets no request, so it is killed after the same wait.
MpvReferencePlayer::~MpvReferencePlayer() {
  if (socket_.state() == QLocalSocket::ConnectedState) {
    send(QJsonArray{QStringLiteral("quit")}, 0);
    socket_.flush();
  }
  if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

std::optional<QString> MpvReferencePlayer::start(int width, int height) {
  if (!dir_.isValid()) {
    return QStringLiteral("no temporary folder for the IPC socket");
  }
  const QString socketPath = dir_.filePath(QStringLiteral("ipc.sock"));
  // Under Xvfb the only OpenGL is a software renderer, which mpv's gpu output refuses unless --gpu-sw=yes
  // (our view renders on the same renderer). Like ours, a new file starts playing even after a pause.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(
      QStringLiteral("mpv"),
      {QStringLiteral("--no-config"), QStringLiteral("--vo=gpu"), QStringLiteral("--gpu-sw=yes"),
       QStringLiteral("--hwdec=no"), QStringLiteral("--ao=null"), QStringLiteral("--idle=yes"),
       QStringLiteral("--force-window=yes"), QStringLiteral("--keep-open=yes"),
       QStringLiteral("--reset-on-next-file=pause"), QStringLiteral("--msg-level=all=error"),
       QStringLiteral("--geometry=%1x%2").arg(width).arg(height), QStringLiteral("--input-ipc-server=") + socketPath});
  if (!process_.waitForStarted(5000)) {
    return QStringLiteral("mpv did not start: ") + process_.errorString();
  }
  QDeadlineTimer deadline(10000);
  // mpv creates the socket some time after the process has started, so its path is polled every 20
  // ms for up to 10 s. If it never appears, the connect below fails and supplies the reason.
  while (!QFileInfo::exists(socketPath) && !deadline.hasExpired()) {
    QThread::msleep(20);
  }
  socket_.connectToServer(socketPath);
  if (!socket_.waitForConnected(5000)) {
    return QStringLiteral("mpv's IPC socket did not answer: ") + socket_.errorString();
  }
  return std::nullopt;
}

// An id of 0 means that no reply is awaited and is left out of the message. Real ids start at 1,
// so the answer to such a command cannot be taken for a requested one.
void MpvReferencePlayer::send(const QJsonArray &command, qint64 requestId) {
  QJsonObject message{{QStringLiteral("command"), command}};
  if (requestId > 0) {
    message.insert(QStringLiteral("request_id"), requestId);
  }
  socket_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  socket_.flush();
}

// Returns one line per call and keeps the rest. If a read brings one and a half messages, the half
// stays in the buffer until its newline arrives. Buffered lines are handed out even when the limit
// has passed, and a line that is not a JSON object comes back as an empty object, which callers
// skip.
std::optional<QJsonObject> MpvReferencePlayer::nextMessage(int limitMs) {
  QDeadlineTimer deadline(limitMs);
  while (true) {
    const qsizetype end = buffer_.indexOf('\n');
    if (end >= 0) {
      const QByteArray line = buffer_.left(end);
      buffer_.remove(0, end + 1);
      return QJsonDocument::fromJson(line).object();
    }
    if (deadline.hasExpired() || !socket_.waitForReadyRead(int(deadline.remainingTime()))) {
      return std::nullopt;
    }
    buffer_ += socket_.readAll();
  }
}

void MpvReferencePlayer::discardPending() {
  // Each pass pulls in what has already arrived without waiting for more. Both the socket's buffer
  // and our own must then be emptied, as either may hold an old event.
  while (socket_.waitForReadyRead(0)) {
  }
  socket_.readAll();
  buffer_.clear();
}

bool MpvReferencePlayer::waitForEvent(const QString &name, int limitMs) {
  QDeadlineTimer deadline(limitMs);
  // Passing on the remaining time keeps the limit for the whole wait, however many other messages
  // arrive.
  while (const std::optional<QJsonObject> message = nextMessage(int(deadline.remainingTime()))) {
    if (message->value(QStringLiteral("event")).toString() == name) {
      return true;
    }
  }
  return false;
}

// Events read while looking for the reply are dropped, so a request must not come between a
// command and the wait for its event.
std::optional<QJsonObject> MpvReferencePlayer::request(const QJsonArray &command) {
  const qint64 id = nextRequestId_++;
  send(command, id);
  QDeadlineTimer deadline(kEventLimitMs);
  while (const std::optional<QJsonObject> message = nextMessage(int(deadline.remainingTime()))) {
    if (message->value(QStringLiteral("request_id")).toInteger() == id) {
      return message;
    }
  }
  return std::nullopt;
}

std::optional<double> MpvReferencePlayer::timeUntilRestart(const QJsonArray &command) {
  // Old messages are cleared before the clock starts, so the clearing costs no measured time and
  // an earlier restart cannot end this one.
  discardPending();
  QElapsedTimer timer;
  timer.start();
  send(command, 0);
  if (!waitForEvent(QStringLiteral("playback-restart"), kEventLimitMs)) {
    return std::nullopt;
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

std::optional<double> MpvReferencePlayer::openMs(const QString &path) {
  return timeUntilRestart(QJsonArray{QStringLiteral("loadfile"), path, QStringLiteral("replace")});
}

std::optional<double> MpvReferencePlayer::openFromIdleMs(const QString &path) {
  send(QJsonArray{QStringLiteral("stop")}, 0);
  // The result is not used: if no end-file comes, the open still goes ahead once the limit has
  // passed.
  waitForEvent(QStringLiteral("end-file"), kEventLimitMs);
  QThread::msleep(100);  // as our side lets the stop settle
  return openMs(path);
}

std::optional<double> MpvReferencePlayer::seekMs(double seconds) {
  // "exact" makes mpv decode up to the requested time instead of stopping at a key frame.
  return timeUntilRestart(QJsonArray{QStringLiteral("seek"), seconds, QStringLiteral("absolute+exact")});
}

bool MpvReferencePlayer::setPaused(bool paused) {
  const std::optional<QJsonObject> reply =
      request(QJsonArray{QStringLiteral("set_property"), QStringLiteral("pause"), paused});
  return reply && reply->value(QStringLiteral("error")).toString() == QLatin1String("success");
}

double MpvReferencePlayer::duration() {
  const std::optional<QJsonObject> reply =
      request(QJsonArray{QStringLiteral("get_property"), QStringLiteral("duration")});
  // Both a missing reply and a reply without data give 0, so callers must treat 0 as unknown.
  return reply ? reply->value(QStringLiteral("data")).toDouble() : 0;
}

}  // namespace ovra
