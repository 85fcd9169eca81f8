/*
 * Checks repeatedly whether a partly downloaded file can be played. startWaiter hands out a waiter
 * and starts waitUntilReady, which calls probe() until an answer is final, the time is up or the
 * waiter is stopped. probe() runs probeFileBlocking on a worker thread, which looks at the file's
 * presence, its first bytes and, for MP4 names, its index box. A waiting answer is retried; ready
 * and failed end the wait.
 */
#include "app/player/domain/readiness/streaming_readiness.h"

#include "app/core/config/remote_config.h"
#include "app/core/user_messages.h"
#include "app/downloads/domain/streaming/streaming_policy.h"
#include "app/player/domain/readiness/mp4_box_walk.h"
#include "app/player/domain/readiness/playback_readiness_waiter.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stdexcept>

namespace ovra {

namespace {

const QString kProbeFailed = QStringLiteral("无法读取本地文件（存储不可用或权限不足）。");

// What a worker thread hands back: a result, or the text of a file-system failure.
struct ProbeOutcome {
  PlaybackReadinessResult result;
  std::optional<QString> failure;
};

// Goes from cheap to costly: the first 8 bytes, the box headers, then the whole index. For other
// file types a start that is not all zeros is enough.
PlaybackReadinessResult checkMp4Index(QFile &file, bool mp4Family, quint64 fileLength, qint64 probeBytes) {
  const QByteArray head = readAt(file, 0, 8);
  if (head.isEmpty() || head.count('\0') == head.size()) {
    // An engine may create the file at full length before writing it: unwritten data reads as zeros.
    return PlaybackReadinessResult::waiting(QStringLiteral("正在下载视频头部，数据就绪后自动开始播放…"));
  }
  if (!mp4Family) {
    return PlaybackReadinessResult::ready();
  }
  const MoovSearchResult moov = findMoov(file, fileLength);
  switch (moov.kind) {
    case MoovSearchResult::Kind::found:
      // A found offset lies inside fileLength, so the difference cannot wrap. In a 1000-byte file
      // a moov of 200 bytes at 900 has just 100 present and keeps waiting.
      if (moov.size > fileLength - moov.offset) {
        return PlaybackReadinessResult::waiting(QStringLiteral("视频索引数据不完整，正在继续下载…"));
      }
      if (hasUnwrittenRun(file, moov.offset, moov.size)) {
        return PlaybackReadinessResult::waiting(QStringLiteral("视频索引正在下载，就绪后自动开始播放…"));
      }
      return PlaybackReadinessResult::ready();
    // No failure during a download, since the index may lie behind media data that has not
    // arrived.
    case MoovSearchResult::Kind::notFound:
      return PlaybackReadinessResult::waiting(QStringLiteral("正在优先下载视频索引（窗口 ") +
                                              formatProbeWindow(probeBytes) +
                                              QStringLiteral("），就绪后自动开始播放…"));
    case MoovSearchResult::Kind::malformed:
      break;
  }
  return PlaybackReadinessResult::failed(QStringLiteral("视频文件头损坏，无法解析播放索引。"));
}

}  // namespace

// Missing and empty files are states a download passes through, so they give waiting. An empty
// path gives failed, and an open error throws, which probe() turns into failed. The file type is
// judged from fileName, not from path.
PlaybackReadinessResult probeFileBlocking(const QString &fileName, const QString &path, qint64 probeBytes) {
  if (path.isEmpty()) {
    return PlaybackReadinessResult::failed(QStringLiteral("本地文件路径不可用。"));
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    return PlaybackReadinessResult::waiting(QStringLiteral("等待下载引擎创建本地文件…"));
  }
  if (info.size() == 0) {
    return PlaybackReadinessResult::waiting(QStringLiteral("等待下载数据写入本机…"));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("open failed: " + file.errorString().toStdString());
  }
  // QFile closes itself on every path out of here, errors included.
  return checkMp4Index(file, isMp4Family(fileName), quint64(info.size()), probeBytes);
}

StreamingReadiness::StreamingReadiness(ConfigSource config, Clock &clock, TimerSource &timers)
    : config_(std::move(config)), clock_(clock), timers_(timers) {}

// Reads the setting anew on each call. The value goes into the waiting message and the log; it
// does not limit how far findMoov walks.
qint64 StreamingReadiness::probeBytes() const {
  StreamingPolicy policy;
  policy.moovProbeBytesSetting =
      config_().getInt(QStringLiteral("streaming.player.moovProbeBytes"), StreamingPolicy::kDefaultMoovProbeBytes);
  return policy.moovProbeBytes();
}

QCoro::Task<PlaybackReadinessResult> StreamingReadiness::probe(QString fileName, QString path) {
  const qint64 window = probeBytes();
  // The lambda copies what it needs and the setting is read beforehand, so the worker touches no
  // member. Exceptions are caught inside it and travel back as text.
  QFuture<ProbeOutcome> future = QtConcurrent::run([fileName, path, window]() -> ProbeOutcome {
    try {
      return {probeFileBlocking(fileName, path, window), std::nullopt};
    } catch (const std::exception &error) {
      return {PlaybackReadinessResult::failed(kProbeFailed), QString::fromStdString(error.what())};
    } catch (...) {
      return {PlaybackReadinessResult::failed(kProbeFailed), QStringLiteral("unknown failure")};
    }
  });
  const ProbeOutcome outcome = co_await future;
  if (outcome.failure) {
    // The system's error text goes to the log, while the result carries the fixed message.
    logger_.warning(QStringLiteral("playback readiness probe failed"), {{"completed", false}}, *outcome.failure);
  }
  co_return PlaybackReadinessResult(outcome.result);
}

std::shared_ptr<PlaybackReadinessWaiter> StreamingReadiness::startWaiter(QString fileName, QString path) {
  auto waiter = std::shared_ptr<PlaybackReadinessWaiter>(new PlaybackReadinessWaiter());
  qint64 timeoutSeconds = 0;
  try {
    timeoutSeconds = StreamingPolicy::fromConfig(config_()).prebufferSeconds;
  } catch (...) {
    // An unusable setting ends the wait at once with the configuration error's text.
    waiter->complete(PlaybackReadinessResult::failed(userMessageFor(std::current_exception())));
    // Already complete, so result() on it returns without waiting.
    return waiter;
  }
  // Not awaited: the frame keeps the waiter alive and ends on its own; every path completes the result.
  waitUntilReady(waiter, std::move(fileName), std::move(path), timeoutSeconds);
  return waiter;
}

// Parameters are taken by value because the frame outlives the call that starts it. It uses
// members of this object after its suspensions, so the object must outlive the running waits.
QCoro::Task<void> StreamingReadiness::waitUntilReady(std::shared_ptr<PlaybackReadinessWaiter> waiter, QString fileName,
                                                     QString path, qint64 timeoutSeconds) {
  const Instant deadline = clock_.now() + std::chrono::seconds(timeoutSeconds);
  while (!waiter->isStopped()) {
    auto check = probe(fileName, path);
    const PlaybackReadinessResult result = co_await std::move(check);
    // stop() has already completed the result as cancelled, so the answer of this probe is
    // dropped.
    if (waiter->isStopped()) {
      co_return;
    }
    if (result.status == PlaybackReadinessStatus::waiting) {
      // The deadline is tested after a probe, so even a timeout of 0 gets one, and a ready found
      // late still counts. If probes took no time, 3 s would mean probes at 0, 1, 2 and 3 s, with
      // the last one timing out.
      if (clock_.now() < deadline) {
        co_await waiter->pause(timers_, std::chrono::seconds(1));
        continue;
      }
      logger_.info(QStringLiteral("playback readiness timed out"), {{"timeoutSeconds", timeoutSeconds}});
      PlaybackReadinessResult timedOut = PlaybackReadinessResult::waiting(
          QStringLiteral("等待视频索引超时（已等待 %1 秒）。可以在传输页查看下载进度，稍后重试。").arg(timeoutSeconds));
      timedOut.timedOut = true;
      waiter->complete(timedOut);
      co_return;
    }
    logger_.info(QStringLiteral("playback readiness resolved"), {{"status", statusName(result.status)},
                                                                 {"reason", result.message.value_or(QString())},
                                                                 {"probeBytes", probeBytes()}});
    waiter->complete(result);
    co_return;
  }
}

}  // namespace ovra
