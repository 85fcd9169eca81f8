/*
 * Turns a folder's files into a flat list of rows, with a header before each run of files of the
 * same media type. A rebuild filters, sorts and groups under a model reset, while task and
 * selection updates leave the rows alone and emit dataChanged for the file rows they affect. Rows
 * hold indexes into the folder's file list, so the rows and the folder they came from have to be
 * replaced together.
 */
#include "app/resources/pages/resource_file_list_model.h"

#include <algorithm>

namespace ovra {

using folderrules::FileSortOrder;

ResourceFileListModel::ResourceFileListModel(QObject *parent) : QAbstractListModel(parent) {}

std::vector<FileListRow> ResourceFileListModel::buildRows(const ResourceFolder &folder,
                                                          std::optional<ResourceMediaType> kindFilter,
                                                          FileSortOrder order) {
  const auto &files = folder.detail.files;
  std::vector<int> visible;
  for (int i = 0; i < int(files.size()); ++i) {
    if (!kindFilter || files[std::size_t(i)].mediaType == *kindFilter) visible.push_back(i);
  }
  // Sorts indexes and not files, so the shared folder stays untouched; files that compare equal
  // keep their folder order.
  std::stable_sort(visible.begin(), visible.end(), [&files, order](int a, int b) {
    return folderrules::compareByFileSortOrder(order, files[std::size_t(a)], files[std::size_t(b)]);
  });
  std::vector<FileListRow> rows;
  // The extra 8 leaves room for headers; more of them merely cause a reallocation.
  rows.reserve(visible.size() + 8);
  std::size_t i = 0;
  // Each pass takes one run of neighbours with the same type. Types A, A, B give a header with
  // count 2, two file rows, a header with count 1 and one file row: five rows in all. Only
  // neighbours are joined, so a type that the sort order leaves in two places gets two headers.
  while (i < visible.size()) {
    const ResourceMediaType type = files[std::size_t(visible[i])].mediaType;
    std::size_t end = i;
    while (end < visible.size() && files[std::size_t(visible[end])].mediaType == type) ++end;
    FileListRow header;
    header.header = true;
    header.mediaType = type;
    header.count = int(end - i);
    header.firstHeader = rows.empty();
    rows.push_back(header);
    for (std::size_t k = i; k < end; ++k) {
      FileListRow row;
      row.mediaType = type;
      row.fileIndex = visible[k];
      // A run of one file is both first and last.
      row.firstInRun = k == i;
      row.lastInRun = k + 1 == end;
      rows.push_back(row);
    }
    i = end;
  }
  return rows;
}

bool ResourceFileListModel::rebuild(std::shared_ptr<const ResourceFolder> folder,
                                    std::optional<ResourceMediaType> kindFilter, FileSortOrder order) {
  // Folders are compared by pointer, so an equal folder in a new object still rebuilds. A null
  // folder never takes this shortcut and resets the model each time.
  if (folder == folder_ && kindFilter == kindFilter_ && order == order_ && folder_) return false;
  beginResetModel();
  folder_ = std::move(folder);
  kindFilter_ = kindFilter;
  order_ = order;
  rows_ = folder_ ? buildRows(*folder_, kindFilter_, order_) : std::vector<FileListRow>{};
  duplicates_ = folder_ ? folderrules::duplicateFileNames(folder_->detail.files) : QSet<QString>{};
  ++rebuilds_;
  endResetModel();
  return true;
}

const ResourceFile *ResourceFileListModel::fileAt(int row) const {
  // Headers have no file, so callers get null for them as well as for rows out of range.
  if (!folder_ || row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].header) return nullptr;
  return &folder_->detail.files[std::size_t(rows_[std::size_t(row)].fileIndex)];
}

std::optional<Task> ResourceFileListModel::taskOf(const ResourceFile &file) const {
  const auto it = tasks_.constFind(file.id);
  if (it == tasks_.constEnd()) return std::nullopt;
  return *it;
}

bool ResourceFileListModel::isDuplicateName(const ResourceFile &file) const {
  // The lookup uses the lower-cased name, so letter case doesn't matter here, provided the set
  // holds lower-cased names.
  return duplicates_.contains(file.name.toLower());
}

void ResourceFileListModel::emitFileRowsChanged(const std::function<bool(const ResourceFile &)> &changed) {
  for (int row = 0; row < int(rows_.size()); ++row) {
    const ResourceFile *file = fileAt(row);
    if (file && changed(*file)) emit dataChanged(index(row), index(row));
  }
}

void ResourceFileListModel::setTasks(QHash<QString, Task> tasks) {
  // The new tasks are in place before any signal goes out, so a view that reads back during
  // dataChanged sees the new state.
  QHash<QString, Task> previous = std::exchange(tasks_, std::move(tasks));
  emitFileRowsChanged([&previous, this](const ResourceFile &file) {
    const auto before = previous.constFind(file.id);
    const auto now = tasks_.constFind(file.id);
    const bool hadBefore = before != previous.constEnd();
    const bool hasNow = now != tasks_.constEnd();
    if (hadBefore != hasNow) return true;
    // Both lookups are known to agree here, so before is valid whenever hasNow is true. Only
    // status and progress are compared; a change in another task field emits nothing.
    return hasNow && !(before->status == now->status && before->progress == now->progress);
  });
}

void ResourceFileListModel::setSelection(bool selectionMode, QSet<QString> selectedIds) {
  const bool modeChanged = selectionMode != selectionMode_;
  const QSet<QString> previous = std::exchange(selectedIds_, std::move(selectedIds));
  selectionMode_ = selectionMode;
  emitFileRowsChanged([&](const ResourceFile &file) {
    // Switching the mode touches every file row; otherwise only rows whose own selection flipped
    // are announced.
    return modeChanged || previous.contains(file.id) != selectedIds_.contains(file.id);
  });
}

int ResourceFileListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ResourceFileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const FileListRow &row = rows_[std::size_t(index.row())];
  if (role == Qt::DisplayRole) {
    if (row.header) return QString();
    // No null check is needed: the row is in range and not a header, and rows exist only while a
    // folder is set.
    return fileAt(index.row())->name;
  }
  if (role == RowRole) return index.row();
  return {};
}

}  // namespace ovra
