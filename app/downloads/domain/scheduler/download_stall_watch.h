#pragma once
// The scheduler's stall check: a downloading task that gains no bytes within the stall timeout fails
// (unless a sibling file of the same torrent progressed lately), and one stalled past the reannounce
// interval asks its trackers again. While a per-torrent limit holds, no task fails for being slow.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/downloads/domain/service/task_service.h"
#include "app/downloads/domain/settings/user_settings.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class DownloadStallWatch {
 public:
  static constexpr std::chrono::seconds kSiblingWindow{60};

  // `giveUp(taskId, attempts)` records that a stalled task used up its retries, before it is failed.
  // `alive` is the owner's flag: false once the owner is gone.
  DownloadStallWatch(std::shared_ptr<TaskService> service, std::function<void(const QString &, int)> giveUp,
                     std::shared_ptr<bool> alive);

  // The ids of the tasks it failed. `underLimit`: a per-torrent download limit holds now.
  QCoro::Task<QStringList> check(std::vector<Task> tasks, UserSettings settings, Instant now, bool underLimit);

 private:
  struct ProgressMark {
    qint64 bytes = 0;
    Instant time;
  };

  void forgetAll();
  QCoro::Task<void> checkUnderLimit(const std::vector<const Task *> &downloading, const UserSettings &settings,
                                    Instant now, std::chrono::seconds interval);
  QCoro::Task<void> maybeReannounce(QString taskId, Instant now, std::chrono::seconds interval,
                                    std::chrono::microseconds stalled);
  bool siblingRecentlyProgressed(const Task &task, const std::vector<const Task *> &downloading, Instant now) const;

  std::shared_ptr<TaskService> service_;
  std::function<void(const QString &, int)> giveUp_;
  std::shared_ptr<bool> alive_;
  QHash<QString, ProgressMark> marks_;
  QHash<QString, ProgressMark> limitMarks_;
  QHash<QString, Instant> reannouncedAt_;
  QSet<QString> exemptionLogged_;
  AppLogger logger_{QStringLiteral("download.scheduler")};
};

}  // namespace ovra
