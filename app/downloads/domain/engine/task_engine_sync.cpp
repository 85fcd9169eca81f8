/*
 * Turns engine events into swarm health and task updates. The board is updated the moment an event
 * arrives, while the same event joins a queue that a single coroutine empties, so task changes
 * never overlap.
 */
#include "app/downloads/domain/engine/task_engine_sync.h"

namespace ovra {

void SwarmStatusBoard::update(const QString &engineTaskId, const TorrentTaskSnapshot &snapshot) {
  // Two peers at no speed are healthy, and so is one peer at 131072 bytes per second; one peer at
  // 131071 is weak.
  const bool healthy = snapshot.activePeers > 1 || snapshot.speed >= kHealthySpeed;
  const auto it = board_.constFind(engineTaskId);
  // A torrent that stays weak keeps its first timestamp; one healthy update clears it.
  std::optional<Instant> weakSince;
  if (!healthy)
    weakSince = (it != board_.cend() && it->weakSince) ? it->weakSince : std::optional<Instant>(clock_.now());
  const SwarmStatus entry{snapshot.activePeers, snapshot.activeSeeds, snapshot.dhtNodes, weakSince};
  if (it != board_.cend() && *it == entry) return;
  SwarmBoard next = board_;
  next.insert(engineTaskId, entry);
  board_ = std::move(next);
  emit changed();
}

TaskEngineSync::TaskEngineSync(std::shared_ptr<TaskService> service, std::shared_ptr<TorrentEngine> engine,
                               std::shared_ptr<SwarmStatusBoard> board)
    : service_(std::move(service)), engine_(std::move(engine)), board_(std::move(board)) {}

// The shared flag is cleared first, so a suspended drain() touches no member when it resumes.
TaskEngineSync::~TaskEngineSync() {
  *alive_ = false;
  dispose();
}

void TaskEngineSync::start() {
  if (listening_) return;
  listening_ = engine_->listen(
      [this](const TorrentEngineEvent &event) { onEvent(event); },
      [this](const AppErrorPtr &error) { logger_.warning(QStringLiteral("engine event stream failed"), {}, error); });
  logger_.info(QStringLiteral("engine event sync started"));
}

void TaskEngineSync::dispose() {
  listening_.reset();
  queue_.clear();
}

void TaskEngineSync::onEvent(const TorrentEngineEvent &event) {
  if (event.snapshot && !event.snapshot->taskId.isEmpty() && board_)
    board_->update(event.snapshot->taskId, *event.snapshot);
  queue_.push_back(event);
  // A running drain picks up the new event itself; starting another would break the order.
  if (!draining_) drain();
}

QCoro::Task<void> TaskEngineSync::drain() {
  draining_ = true;
  const std::shared_ptr<bool> alive = alive_;
  // Held by this frame, so an event being applied finishes even if the sync goes away meanwhile.
  const std::shared_ptr<TaskService> service = service_;
  while (*alive && !queue_.empty()) {
    const TorrentEngineEvent event = queue_.front();
    queue_.pop_front();
    try {
      co_await service->applyEngineEvent(event);
    } catch (...) {
      // The logger is a member, so it may be used only while the object lives.
      if (!*alive) co_return;
      logger_.warning(QStringLiteral("engine event handling failed"),
                      {{"type", torrentEngineEventTypeText(event.type)}}, std::current_exception());
    }
  }
  if (*alive) draining_ = false;
}

}  // namespace ovra
