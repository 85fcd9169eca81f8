#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ovra {

enum class AsrChunkStatus { pending, running, done, failed };
QString toString(AsrChunkStatus status);  // "AsrChunkStatus.done"

// One recognition window of a media file.
struct AsrChunk {
  int index = 0;
  qint64 startMs = 0;
  qint64 endMs = 0;
  AsrChunkStatus status = AsrChunkStatus::pending;
  int segmentCount = 0;
  int attempts = 0;

  qint64 lengthMs() const { return endMs - startMs; }
};

// The windows of a duration: [0, W), [W, 2W), …, [kW, D); none for a duration under 1 ms.
QList<AsrChunk> splitIntoAsrWindows(qint64 durationMs, int windowSeconds);
// The window under a position (clamped into the file; past the end, the last window).
std::optional<AsrChunk> asrWindowAt(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs);
// The next window to recognise: a pending one overlapping [P, P + W), else the first pending one from
// the window under P onwards, wrapping around to the start last.
std::optional<int> pickAsrWindow(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs,
                                 int windowSeconds);

}  // namespace ovra
