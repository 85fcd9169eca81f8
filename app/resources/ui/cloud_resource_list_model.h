#pragma once
// The cloud list: collections ("资源合集") and single files ("资源文件") under their section headers, each
// resource with a download status made from its tasks. The model follows the task list's change chain:
// a link recomputes the status of the resources whose tasks it names, and their rows get dataChanged.

#include "app/downloads/domain/tasks/task_list_changes.h"
#include "app/resources/domain/store/resource.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace ovra {

struct ResourceTaskSummary {
  int taskCount = 0;
  int completedCount = 0;
  std::optional<TaskStatus> status;  // the most urgent among the unfinished tasks
  std::optional<double> progress;    // the highest among the unfinished tasks
  bool operator==(const ResourceTaskSummary &) const = default;
};

int taskStatusUrgency(TaskStatus status);
QHash<QString, ResourceTaskSummary> aggregateTaskStatus(const std::vector<TaskListEntry> &entries);
ResourceTaskSummary summarizeTasks(const TaskListGroups::Group &tasks);
std::optional<QString> resourceStatusLabel(const ResourceTaskSummary &summary);
// The card's second line: status, file count when a collection, size.
QString resourceCardSubtitle(const Resource &resource, const std::optional<ResourceTaskSummary> &summary);
bool isCollection(const Resource &resource);
// The kind of a single file's resource by its name's extension.
ResourceMediaType resourceIconKind(const Resource &resource);

class CloudResourceListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  struct Row {
    bool header = false;
    QString title;       // header: the section title
    int count = 0;       // header: resources in the section
    int resource = -1;   // resource row: index into resources()
    bool first = false;  // first or last row of its section's card
    bool last = false;
  };
  enum Role { ResourceIdRole = Qt::UserRole + 1 };

  explicit CloudResourceListModel(QObject *parent = nullptr);

  void setResources(std::vector<Resource> resources);
  void setSummaries(QHash<QString, ResourceTaskSummary> summaries);
  // One link of the task list's chain; one that does not follow the last applied rebuilds every status.
  void applyTaskChanges(const TaskListChanges &changes);
  // No task list (loading, failed): no status; the next link is taken whole.
  void clearTasks();

  const std::vector<Resource> &resources() const { return resources_; }
  const std::vector<Row> &rows() const { return rows_; }
  const Resource *resourceAt(int row) const;
  std::optional<ResourceTaskSummary> summaryOf(const QString &resourceId) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

 private:
  std::vector<Resource> resources_;
  std::vector<Row> rows_;
  QHash<QString, int> rowOfResource_;
  QHash<QString, ResourceTaskSummary> summaries_;
  TaskListGroups tasks_;
};

class CloudResourceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace ovra
