/*
 * Turns a flat list of resources into rows under section headers, folds the tasks of a resource
 * into one status, and paints both. setResources builds the rows and the id-to-row index, while
 * applyTaskChanges passes a link to the grouped tasks, recomputes the summaries it touched and
 * signals only rows whose summary changed. The two inputs are independent: a summary may exist
 * before its resource has a row, and setResources leaves the summaries alone. The delegate reads
 * rows, resources and summaries from the model at paint time, so a changed summary needs only a
 * repaint.
 */
#include "app/resources/ui/cloud_resource_list_model.h"

#include "app/core/format.h"
#include "app/resources/domain/store/resource_values.h"
#include "app/shell/ui/kit.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace ovra {

// A lower number is more urgent. Statuses that share a number are equals, and addToSummary then
// keeps the one it met first.
int taskStatusUrgency(TaskStatus status) {
  switch (status) {
    case TaskStatus::downloading:
      return 0;
    case TaskStatus::verifying:
    case TaskStatus::parsing:
      return 1;
    case TaskStatus::queued:
    case TaskStatus::waiting:
      return 2;
    case TaskStatus::paused:
      return 3;
    case TaskStatus::failed:
      return 4;
    default:
      return 5;
  }
}

namespace {

// Completed tasks are only counted, so status and progress describe unfinished work alone. The two
// may come from different tasks: one completed, one paused at 0.4 and one downloading at 0.1 give
// taskCount 3, completedCount 1, status downloading and progress 0.4.
void addToSummary(ResourceTaskSummary &summary, const Task &task) {
  ++summary.taskCount;
  if (task.status == TaskStatus::completed) {
    ++summary.completedCount;
    return;
  }
  // The first unfinished task sets the progress, so an empty value means that nothing is
  // unfinished, which differs from a progress of 0.
  summary.progress = summary.progress ? std::max(*summary.progress, task.progress) : task.progress;
  if (!summary.status || taskStatusUrgency(task.status) < taskStatusUrgency(*summary.status))
    summary.status = task.status;
}

// The resource a task counts for; tasks without one count for none.
std::optional<QString> summaryResourceOf(const Task &task) {
  // An empty id is treated like a missing one, otherwise such tasks would gather in a group under
  // the empty key.
  if (!task.resourceId || task.resourceId->isEmpty()) return std::nullopt;
  return task.resourceId;
}

}  // namespace

// One pass over the entries: out[...] creates an empty summary at a resource's first task, so a
// resource without tasks has no key at all rather than a summary of zeros.
QHash<QString, ResourceTaskSummary> aggregateTaskStatus(const std::vector<TaskListEntry> &entries) {
  QHash<QString, ResourceTaskSummary> out;
  for (const TaskListEntry &entry : entries) {
    if (const auto resource = summaryResourceOf(entry.task)) addToSummary(out[*resource], entry.task);
  }
  return out;
}

// An empty group gives a summary with taskCount 0, for which resourceStatusLabel has no label.
ResourceTaskSummary summarizeTasks(const TaskListGroups::Group &tasks) {
  ResourceTaskSummary summary;
  for (const Task &task : tasks) addToSummary(summary, task);
  return summary;
}

// The tests run from the most to the least specific, and the first match wins. The partial label
// comes last, so an unfinished task with a label of its own hides it: one completed and one failed
// task read as failed, while one completed and one deleted task reach the partial label.
std::optional<QString> resourceStatusLabel(const ResourceTaskSummary &s) {
  // Without the taskCount test an empty summary would match as 0 == 0 and read as downloaded.
  if (s.taskCount > 0 && s.completedCount == s.taskCount) return QStringLiteral("已下载");
  // Must stand before the plain downloading test, which would match as well. Since progress is the
  // highest of the unfinished tasks, this label holds only until one of them has moved past 0.
  if (s.status == TaskStatus::downloading && s.progress && *s.progress <= 0) return QStringLiteral("正在获取资源");
  if (s.status == TaskStatus::downloading) return QStringLiteral("正在下载");
  if (s.status == TaskStatus::queued || s.status == TaskStatus::waiting) return QStringLiteral("等待下载中");
  if (s.status == TaskStatus::parsing || s.status == TaskStatus::verifying) return QStringLiteral("正在处理");
  if (s.status == TaskStatus::paused) return QStringLiteral("已暂停");
  if (s.status == TaskStatus::failed) return QStringLiteral("下载失败");
  if (s.completedCount > 0) return QStringLiteral("部分已下载");
  return std::nullopt;
}

bool isCollection(const Resource &resource) { return resource.fileCount > 1; }

// Missing parts are left out before joining, so no stray separator appears. A paused resource of 3
// files shows status, count and size; a single file without tasks shows its size alone.
QString resourceCardSubtitle(const Resource &resource, const std::optional<ResourceTaskSummary> &summary) {
  QStringList parts;
  if (summary) {
    if (const auto label = resourceStatusLabel(*summary)) parts << *label;
  }
  if (resource.fileCount > 1) parts << QStringLiteral("%1 个文件").arg(resource.fileCount);
  parts << Format::bytes(resource.totalSize);
  return parts.join(QStringLiteral(" · "));
}

ResourceMediaType resourceIconKind(const Resource &resource) {
  const QString &name = resource.name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // No dot, or the last dot is the first or the last character: another kind.
  if (dot <= 0 || dot == name.size() - 1) return ResourceMediaType::other;
  // Only the text after the last dot counts, so "a.tar.gz" is looked up as "gz".
  return resourceMediaTypeFromExtension(name.mid(dot + 1));
}

// Grouping by summaryResourceOf makes the group keys resource ids, the same keys that summaries_
// and rowOfResource_ use.
CloudResourceListModel::CloudResourceListModel(QObject *parent)
    : QAbstractListModel(parent), tasks_(summaryResourceOf) {}

// Rows hold indexes into resources_, so both are replaced inside one model reset. File counts of
// 1, 5 and 1 give five rows: a header, resource 1, a header, resource 0, resource 2.
void CloudResourceListModel::setResources(std::vector<Resource> resources) {
  beginResetModel();
  resources_ = std::move(resources);
  rows_.clear();
  rowOfResource_.clear();
  for (const bool collections : {true, false}) {
    std::vector<int> members;
    for (int i = 0; i < int(resources_.size()); ++i) {
      if (isCollection(resources_[std::size_t(i)]) == collections) members.push_back(i);
    }
    // A section without members gets no header.
    if (members.empty()) continue;
    Row header;
    header.header = true;
    header.title = collections ? QStringLiteral("资源合集") : QStringLiteral("资源文件");
    header.count = int(members.size());
    rows_.push_back(header);
    for (std::size_t k = 0; k < members.size(); ++k) {
      Row row;
      row.resource = members[k];
      // The size is read before the push_back below, so it is the index this row is about to take.
      // If an id occurs twice, the later row replaces the earlier one here.
      rowOfResource_.insert(resources_[std::size_t(members[k])].id, int(rows_.size()));
      row.first = k == 0;
      row.last = k + 1 == members.size();
      rows_.push_back(row);
    }
  }
  endResetModel();
}

// The new summaries are in place before the first signal, so a view that reads back during
// dataChanged gets the new status. Rows whose summary stayed equal emit nothing.
void CloudResourceListModel::setSummaries(QHash<QString, ResourceTaskSummary> summaries) {
  const QHash<QString, ResourceTaskSummary> previous = std::exchange(summaries_, std::move(summaries));
  for (int row = 0; row < int(rows_.size()); ++row) {
    const Resource *resource = resourceAt(row);
    if (!resource) continue;
    // value() gives a default summary for a missing key, so comparing values alone would not tell
    // a missing summary from one that holds only defaults; the contains test does.
    if (previous.value(resource->id) != summaries_.value(resource->id) ||
        previous.contains(resource->id) != summaries_.contains(resource->id)) {
      emit dataChanged(index(row), index(row));
    }
  }
}

// The grouped tasks take the link first, and their answer decides how much to recompute: all
// groups, or just the keys the link touched.
void CloudResourceListModel::applyTaskChanges(const TaskListChanges &changes) {
  const TaskListGroups::Applied applied = tasks_.apply(changes);
  if (applied.whole) {
    QHash<QString, ResourceTaskSummary> all;
    all.reserve(tasks_.groups().size());
    for (auto it = tasks_.groups().cbegin(); it != tasks_.groups().cend(); ++it)
      all.insert(it.key(), summarizeTasks(*it));
    // Going through setSummaries also drops the summaries of resources that no longer have a
    // group.
    setSummaries(std::move(all));
    return;
  }
  for (const QString &resourceId : applied.keys) {
    const TaskListGroups::Group *tasks = tasks_.group(resourceId);
    const auto before = summaries_.constFind(resourceId);
    if (tasks) {
      ResourceTaskSummary now = summarizeTasks(*tasks);
      // A link can touch a task without altering its resource's summary; skipping here saves the
      // repaint. The iterator is read before the insert, which may invalidate it.
      if (before != summaries_.cend() && *before == now) continue;
      summaries_.insert(resourceId, now);
    } else {
      // No group under a touched id means the summary has to go, which takes the status off the
      // card.
      if (before == summaries_.cend()) continue;
      summaries_.erase(before);
    }
    // The summary is kept even when the resource has no row; the -1 only suppresses the signal.
    const int row = rowOfResource_.value(resourceId, -1);
    if (row >= 0) emit dataChanged(index(row), index(row));
  }
}

// Both halves are cleared: the grouped tasks, so that later links do not build on old ones, and
// the summaries, through setSummaries so that rows which had a status are repainted.
void CloudResourceListModel::clearTasks() {
  tasks_.clear();
  setSummaries({});
}

// Null for a header and for a row out of range, so callers can use it as the test for a resource
// row. The pointer leads into resources_ and is good only until the next setResources.
const Resource *CloudResourceListModel::resourceAt(int row) const {
  if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].header) return nullptr;
  return &resources_[std::size_t(rows_[std::size_t(row)].resource)];
}

// Tells "no tasks" from an empty summary, and returns a copy that later task changes do not touch.
std::optional<ResourceTaskSummary> CloudResourceListModel::summaryOf(const QString &resourceId) const {
  const auto it = summaries_.constFind(resourceId);
  if (it == summaries_.constEnd()) return std::nullopt;
  return *it;
}

// A flat list: by Qt's convention a valid parent, being an item, has no children.
int CloudResourceListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CloudResourceListModel::data(const QModelIndex &index, int role) const {
  const Resource *resource = resourceAt(index.row());
  if (role == Qt::DisplayRole) {
    // A null resource may mean a header or a bad index, so the range is checked before rows_ is
    // read for the title.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    return resource ? resource->name : rows_[std::size_t(index.row())].title;
  }
  if (role == ResourceIdRole && resource) return resource->id;
  return {};
}

namespace {

constexpr int kSide = 16;

struct IconLook {
  V3Tone::Value tone;
  const char *icon;
};

// A collection gets the folder look whatever extension its name ends in; the extension decides
// only for single files.
IconLook iconLookOf(const Resource &resource) {
  if (isCollection(resource)) return {V3Tone::orange, "folder"};
  switch (resourceIconKind(resource)) {
    case ResourceMediaType::video:
      return {V3Tone::blue, "film"};
    case ResourceMediaType::audio:
      return {V3Tone::purple, "music"};
    case ResourceMediaType::image:
      return {V3Tone::gray, "image"};
    case ResourceMediaType::subtitle:
      return {V3Tone::teal, "captions"};
    case ResourceMediaType::document:
      return {V3Tone::gray, "file-text"};
    case ResourceMediaType::archive:
      return {V3Tone::orange, "folder-archive"};
    case ResourceMediaType::other:
      break;
  }
  return {V3Tone::blue, "file"};
}

}  // namespace

// The unchecked cast requires the view to sit directly on a CloudResourceListModel, with no proxy
// model between. Both heights belong to the offsets in paint: header text ends 42 below the top of
// 48, the subtitle 56 below the top of 70.
QSize CloudResourceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const auto *model = static_cast<const CloudResourceListModel *>(index.model());
  const bool header = model->rows()[std::size_t(index.row())].header;
  return QSize(option.rect.width(), header ? 48 : 70);
}

void CloudResourceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
  const auto *model = static_cast<const CloudResourceListModel *>(index.model());
  const CloudResourceListModel::Row &row = model->rows()[std::size_t(index.row())];
  const AppTheme &theme = themeOf(qobject_cast<const QWidget *>(option.widget));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(option.rect).adjusted(kSide, 0, -kSide, 0);
  if (row.header) {
    const TextStyle title = theme.text.titleMedium;
    drawElidedText(*painter, QRectF(area.left() + 4, area.top() + 16, area.width() * 0.6, 26), row.title, title,
                   theme.colors.onSurface, Qt::AlignLeft | Qt::AlignVCenter);
    drawElidedText(*painter, QRectF(area.right() - 120, area.top() + 16, 116, 26),
                   QStringLiteral("%1 个").arg(row.count), theme.text.bodySmall, theme.colors.onSurfaceVariant,
                   Qt::AlignRight | Qt::AlignVCenter);
    painter->restore();
    return;
  }
  // Headers have returned above, so resourceAt finds a resource here.
  const Resource &resource = *model->resourceAt(index.row());
  // The section's card: rounded at the first and last rows, a divider between rows.
  const qreal r = 18;
  QPainterPath card;
  // On a side that is not an end of the section the shape reaches 18 past the row, so its rounded
  // corners fall outside and the clip cuts them off. A middle row of 70 draws a shape 106 high and
  // shows only straight edges.
  card.addRoundedRect(area.adjusted(0, row.first ? 0 : -r, 0, row.last ? 0 : r), r, r);
  painter->setClipRect(option.rect);
  painter->setPen(Qt::NoPen);
  painter->setBrush(theme.kit.cardSurface);
  painter->drawPath(card);
  // The tint fills the same path again, so it follows the rounded corners.
  if (option.state & QStyle::State_MouseOver) {
    painter->setBrush(withOpacity(theme.colors.onSurface, 0.04));
    painter->drawPath(card);
  }
  // The line starts at 72, where the text starts: 16 of padding, the 42 tile and a gap of 14. The
  // extra 0.5 centres the 1 wide pen on a pixel row.
  if (!row.first) {
    painter->setPen(QPen(theme.divider, 1));
    painter->drawLine(QPointF(area.left() + 72, area.top() + 0.5), QPointF(area.right() - 16, area.top() + 0.5));
  }
  const IconLook look = iconLookOf(resource);
  const QRectF tile(area.left() + 16, area.center().y() - 21, 42, 42);
  painter->setPen(Qt::NoPen);
  painter->setBrush(V3Tone::background(look.tone));
  painter->drawRoundedRect(tile, 12, 12);
  paintAppIcon(*painter, QRectF(tile.center().x() - 10, tile.center().y() - 10, 20, 20), AppIconRef::line(look.icon),
               V3Tone::foreground(look.tone));
  const qreal textLeft = tile.right() + 14;
  // The 44 keeps the text 10 clear of the chevron, which starts 34 from the right edge.
  const qreal textWidth = area.right() - 44 - textLeft;
  drawElidedText(*painter, QRectF(textLeft, area.top() + 14, textWidth, 22), resource.name,
                 theme.text.bodyMedium.withWeight(QFont::DemiBold), theme.colors.onSurface,
                 Qt::AlignLeft | Qt::AlignVCenter);
  drawElidedText(*painter, QRectF(textLeft, area.top() + 38, textWidth, 18),
                 resourceCardSubtitle(resource, model->summaryOf(resource.id)), theme.text.bodySmall,
                 theme.colors.onSurfaceVariant, Qt::AlignLeft | Qt::AlignVCenter);
  paintAppIcon(*painter, QRectF(area.right() - 34, area.center().y() - 9, 18, 18), AppIconRef::line("chevron-right"),
               theme.colors.onSurfaceVariant);
  painter->restore();
}

}  // namespace ovra
