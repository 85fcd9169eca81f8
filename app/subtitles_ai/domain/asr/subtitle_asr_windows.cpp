/*
 * Cuts a duration into windows and chooses among them by playback position, as plain functions
 * without state. Windows are half-open and in time order, and their index equals their place in
 * the list, which the picking order relies on. A duration of 0 or less gives no windows.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_windows.h"

#include <algorithm>

namespace ovra {

QString toString(AsrChunkStatus status) {
  static const char *const names[] = {"pending", "running", "done", "failed"};
  return QStringLiteral("AsrChunkStatus.") + QString::fromLatin1(names[int(status)]);
}

QList<AsrChunk> splitIntoAsrWindows(qint64 durationMs, int windowSeconds) {
  QList<AsrChunk> chunks;
  if (durationMs <= 0) {
    return chunks;
  }
  const qint64 window = qint64(std::max(1, windowSeconds)) * 1000;
  for (qint64 start = 0; start < durationMs; start += window) {
    AsrChunk chunk;
    chunk.index = int(chunks.size());
    chunk.startMs = start;
    // 70000 ms at 30 s gives 0-30000, 30000-60000 and a short 60000-70000.
    chunk.endMs = std::min(start + window, durationMs);
    chunks.append(chunk);
  }
  return chunks;
}

std::optional<AsrChunk> asrWindowAt(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs) {
  if (chunks.isEmpty()) {
    return std::nullopt;
  }
  // The end is exclusive, so a position at the duration is moved back 1 ms to land in the last
  // window.
  const qint64 ms = durationMs < 1 ? 0 : std::clamp<qint64>(positionMs, 0, durationMs - 1);
  for (const AsrChunk &chunk : chunks) {
    if (chunk.startMs <= ms && ms < chunk.endMs) {
      return chunk;
    }
  }
  return chunks.last();
}

std::optional<int> pickAsrWindow(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs,
                                 int windowSeconds) {
  const qint64 p = positionMs;
  const qint64 w = qint64(std::max(1, windowSeconds)) * 1000;
  for (const AsrChunk &chunk : chunks) {
    // With 30 s windows and p at 40000, the windows from 30000 and 60000 qualify, as both overlap
    // 40000 to 70000.
    if (chunk.status == AsrChunkStatus::pending && chunk.startMs < p + w && chunk.endMs > p) {
      return chunk.index;
    }
  }
  const auto under = asrWindowAt(chunks, durationMs, p);
  const int c = under ? under->index : 0;
  std::optional<int> best;
  int bestKey = 0;
  for (const AsrChunk &chunk : chunks) {
    if (chunk.status != AsrChunkStatus::pending) {
      continue;
    }
    // Windows before the current one come after the rest: with 4 windows and c 2 the order is 2,
    // 3, 0, 1.
    const int key = chunk.index >= c ? chunk.index : chunk.index + int(chunks.size());
    if (!best || key < bestKey) {
      best = chunk.index;
      bestKey = key;
    }
  }
  return best;
}

}  // namespace ovra
