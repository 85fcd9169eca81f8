#pragma once
// The transfer list's join, handed over row by row: a caller that keeps its own form of each row does not
// hold a list of join rows beside it.

#include "app/data/daos/tasks_dao.h"

#include <cstddef>
#include <functional>

namespace ovra::db {

// Rows as TasksDao::selectListEntries orders them; `sized` first learns how many at most will come.
void forEachTaskListRow(Connection &c, const QStringList &statuses, const std::optional<QString> &userId,
                        const std::function<void(std::size_t)> &sized,
                        const std::function<void(TaskListJoinRow &&)> &onRow);

}  // namespace ovra::db
