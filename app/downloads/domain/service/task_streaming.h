#pragma once
// The task service's side of playing while downloading: piece priority around the play position, the
// bytes ready ahead of it, and the engine's local stream. Every failure is logged at info and returned.

#include "app/downloads/domain/service/task_service_context.h"
#include "app/downloads/domain/streaming/streaming_policy.h"

namespace ovra {

class TaskStreaming {
 public:
  explicit TaskStreaming(TaskServiceContext &context) : c_(context) {}

  QCoro::Task<Result<void>> prioritizeStreaming(qint64 fileIndex, qint64 positionBytes, qint64 tailBytes,
                                                QString taskId, StreamingPolicy policy);
  QCoro::Task<Result<void>> releaseStreaming(QString taskId);
  QCoro::Task<Result<LocalStreamHandle>> openLocalStream(QString taskId);
  QCoro::Task<Result<qint64>> streamBufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId);
  QCoro::Task<Result<void>> closeLocalStream(QString streamToken);

 private:
  TaskServiceContext &c_;
};

}  // namespace ovra
