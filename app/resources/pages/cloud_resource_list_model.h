#pragma once
// The cloud list: collections ("资源合集") and single files ("资源文件") under their section headers, each
// resource with a download status made from its tasks. Task changes reach the rows through dataChanged.

#include "app/downloads/task.h"
#include "app/resources/store/resource.h"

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

  const std::vector<Resource> &resources() const { return resources_; }
  const std::vector<Row> &rows() const { return rows_; }
  const Resource *resourceAt(int row) const;
  std::optional<ResourceTaskSummary> summaryOf(const QString &resourceId) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

 private:
  std::vector<Resource> resources_;
  std::vector<Row> rows_;
  QHash<QString, ResourceTaskSummary> summaries_;
};

class CloudResourceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace ovra
