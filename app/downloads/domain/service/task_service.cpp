/*
 * Turns info-hashes into engine task ids, and sets up the shared context along with its
 * owner-tagged limit-cache callback.
 */
#include "app/downloads/domain/service/task_service.h"

#include <QRegularExpression>

namespace ovra {

QString engineTaskIdForInfoHash(const QString &infoHash) {
  static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$"));
  return hex.match(infoHash).hasMatch() ? infoHash.toLower() : infoHash;
}

TaskService::TaskService(Collaborators c) : context_(std::move(c)) {}

void TaskService::setLimitCacheCallback(LimitCacheCallback callback, const void *owner) {
  context_.limitCache = std::move(callback);
  context_.limitCacheOwner = owner;
}

void TaskService::clearLimitCacheCallback(const void *owner) {
  // If a newer owner has installed its callback, a late clear by the previous one changes nothing.
  if (context_.limitCacheOwner != owner) return;
  context_.limitCache = {};
  context_.limitCacheOwner = nullptr;
}

}  // namespace ovra
