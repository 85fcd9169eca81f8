/*
 * Turns a folder's files into a flat list of header and file rows and tells the view which rows to
 * repaint when tasks or the selection change. A per-folder index holds the name order, kind ranks
 * and duplicate marks; the sort orders are derived from it and cached, and rows are cut from the
 * chosen order. Changing folder, filter or order resets the model, while task and selection
 * updates leave the rows in place and only signal changed ones. Rows refer to files by position,
 * so index, rows and folder must always change together.
 */
#include "app/resources/ui/resource_file_list_model.h"

#include <algorithm>
#include <numeric>

namespace ovra {

using folderrules::FileSortOrder;

ResourceFileListModel::ResourceFileListModel(QObject *parent) : QAbstractListModel(parent) {}

// Compares the lower-cased name, then the lower-cased path, then the file index, so that files
// with equal names still have a settled order. The result holds positions into files and fits only
// that very vector.
ResourceFileListModel::FolderIndex ResourceFileListModel::indexOf(const std::vector<ResourceFile> &files) {
  const int n = int(files.size());
  FolderIndex index;
  index.kindRank.resize(std::size_t(n));
  index.duplicate.assign(std::size_t(n), false);
  // Each file's text is lower-cased once here, never inside a comparison.
  std::vector<QString> names, paths;
  names.reserve(std::size_t(n));
  paths.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const ResourceFile &f = files[std::size_t(i)];
    index.kindRank[std::size_t(i)] = folderrules::fileKindRank(f.mediaType);
    names.push_back(f.name.toLower());
    paths.push_back(f.path.toLower());
  }
  std::vector<int> &byName = index.byName;
  byName.resize(std::size_t(n));
  std::iota(byName.begin(), byName.end(), 0);
  std::sort(byName.begin(), byName.end(), [&](int a, int b) {
    if (const int c = QString::compare(names[std::size_t(a)], names[std::size_t(b)]); c != 0) return c < 0;
    if (const int c = QString::compare(paths[std::size_t(a)], paths[std::size_t(b)]); c != 0) return c < 0;
    return files[std::size_t(a)].fileIndex < files[std::size_t(b)].fileIndex;
  });
  for (int rank = 0; rank < n; ++rank) {
    const int file = byName[std::size_t(rank)];
    // Equal names sit next to each other in name order.
    if (rank > 0 && names[std::size_t(file)] == names[std::size_t(byName[std::size_t(rank - 1)])]) {
      index.duplicate[std::size_t(file)] = true;
      index.duplicate[std::size_t(byName[std::size_t(rank - 1)])] = true;
    }
  }
  return index;
}

namespace {

// Files in the order of `from`, grouped stably by a small key: a counting sort, linear in the files.
template <class Key>
std::vector<int> stableGroupedBy(const std::vector<int> &from, int keys, Key key) {
  std::vector<int> starts(std::size_t(keys) + 1, 0);
  for (const int file : from) ++starts[std::size_t(key(file)) + 1];
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<int> out(from.size());
  for (const int file : from) out[std::size_t(starts[std::size_t(key(file))]++)] = file;
  return out;
}

// These bound the grouping keys: fileKindRank must stay below the first. Statuses are clamped to
// the second, so any beyond 7 would share the last group.
constexpr int kFileKindRanks = 5;
constexpr int kFileStatuses = 8;

}  // namespace

const std::vector<int> &ResourceFileListModel::orderOf(FolderIndex &index, const std::vector<ResourceFile> &files,
                                                       FileSortOrder order) {
  // Every order keeps the kinds' ranks first and ends in name order, so each is a stable regrouping of the
  // name order made once per folder; only the size order needs a comparison sort.
  std::vector<int> &sorted = index.orders[std::size_t(order)];
  // A filled order has one entry per file, so equal sizes mean it was made before. This holds only
  // while index and files belong together.
  if (sorted.size() == files.size()) return sorted;
  const auto &kind = index.kindRank;
  const auto byKind = [&kind](int file) { return kind[std::size_t(file)]; };
  switch (order) {
    case FileSortOrder::type:
    case FileSortOrder::name:
      sorted = stableGroupedBy(index.byName, kFileKindRanks, byKind);
      break;
    case FileSortOrder::status:
      sorted = stableGroupedBy(index.byName, kFileKindRanks * kFileStatuses, [&](int file) {
        const int status = std::clamp(int(files[std::size_t(file)].downloadStatus), 0, kFileStatuses - 1);
        // Packs kind and status into one number, kind first: rank 1 with status 3 gives 1 * 8 + 3
        // = 11, which sorts after every status of rank 0.
        return kind[std::size_t(file)] * kFileStatuses + status;
      });
      break;
    case FileSortOrder::size:
      sorted = stableGroupedBy(index.byName, kFileKindRanks, byKind);
      // Larger files come first within a kind. The stable sort leaves files of equal size in name
      // order, and comparing kinds first keeps the groups from mixing.
      std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const auto ua = std::size_t(a), ub = std::size_t(b);
        if (kind[ua] != kind[ub]) return kind[ua] < kind[ub];
        return files[ua].size > files[ub].size;
      });
      break;
  }
  return sorted;
}

// Two videos and an image give five rows: a header with count 2, two files, a header with count 1,
// one file. Runs follow the media type, not the rank, so types that share a rank can alternate in
// name order and each change opens another header, counting its own run only.
std::vector<FileListRow> ResourceFileListModel::rowsOf(const std::vector<ResourceFile> &files,
                                                       const std::vector<int> &order,
                                                       std::optional<ResourceMediaType> kindFilter) {
  std::vector<FileListRow> rows;
  rows.reserve(order.size() + 8);
  // Kept as an index, since push_back may move the rows and leave a pointer dangling.
  std::size_t header = 0;  // the row of the current run's header
  for (const int file : order) {
    const ResourceMediaType type = files[std::size_t(file)].mediaType;
    if (kindFilter && type != *kindFilter) continue;
    const bool opensRun = rows.empty() || rows.back().mediaType != type;
    if (opensRun) {
      if (!rows.empty()) rows.back().lastInRun = true;
      FileListRow head;
      head.header = true;
      head.mediaType = type;
      head.firstHeader = rows.empty();
      header = rows.size();
      rows.push_back(head);
    }
    FileListRow row;
    row.mediaType = type;
    // This is the position in the files vector, not the file's own fileIndex field.
    row.fileIndex = file;
    row.firstInRun = opensRun;
    rows.push_back(row);
    ++rows[header].count;
  }
  if (!rows.empty()) rows.back().lastInRun = true;
  return rows;
}

// Does the costly sorting ahead of time, so that rebuild with the same files and order finds both
// index and order ready. Another order is still computed on its first use.
std::shared_ptr<ResourceFileListModel::FolderIndex> ResourceFileListModel::prepareIndex(
    const std::vector<ResourceFile> &files, FileSortOrder order) {
  auto index = std::make_shared<FolderIndex>(indexOf(files));
  orderOf(*index, files, order);
  return index;
}

std::vector<FileListRow> ResourceFileListModel::buildRows(const ResourceFolder &folder,
                                                          std::optional<ResourceMediaType> kindFilter,
                                                          FileSortOrder order) {
  FolderIndex index = indexOf(folder.detail.files);
  return rowsOf(folder.detail.files, orderOf(index, folder.detail.files, order), kindFilter);
}

bool ResourceFileListModel::rebuild(std::shared_ptr<const ResourceFolder> folder,
                                    std::optional<ResourceMediaType> kindFilter, FileSortOrder order,
                                    std::shared_ptr<FolderIndex> prepared) {
  // Folders are compared by pointer, so a new object with equal content counts as a change.
  // Without a folder the early return is not taken and the model resets.
  if (folder == folder_ && kindFilter == kindFilter_ && order == order_ && folder_) return false;
  const bool sameFolder = folder == folder_;
  beginResetModel();
  folder_ = std::move(folder);
  kindFilter_ = kindFilter;
  order_ = order;
  if (!sameFolder) {
    // Only the number of files is compared, so the caller must pass an index prepared from this
    // folder's files. One that does not fit is ignored and built anew; for an unchanged folder the
    // present index and its cached orders stay.
    const bool fits = prepared && folder_ && prepared->kindRank.size() == folder_->detail.files.size();
    index_ = fits      ? std::move(prepared)
             : folder_ ? std::make_shared<FolderIndex>(indexOf(folder_->detail.files))
                       : nullptr;
  }
  rows_ = folder_ ? rowsOf(folder_->detail.files, orderOf(*index_, folder_->detail.files, order_), kindFilter_)
                  : std::vector<FileListRow>{};
  // Row numbers have changed; updateTasks fills the map again when it next needs it.
  rowOfFile_.clear();
  ++rebuilds_;
  endResetModel();
  return true;
}

// Gives null for headers, rows out of range and a model without a folder, so callers can use it as
// the test for a file row. The pointer is valid while the model holds this folder.
const ResourceFile *ResourceFileListModel::fileAt(int row) const {
  if (!folder_ || row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].header) return nullptr;
  return &folder_->detail.files[std::size_t(rows_[std::size_t(row)].fileIndex)];
}

std::optional<Task> ResourceFileListModel::taskOf(const ResourceFile &file) const {
  const auto it = tasks_.constFind(file.id);
  if (it == tasks_.constEnd()) return std::nullopt;
  return *it;
}

// Judged over the whole folder: a file stays marked even when the filter hides its namesake.
bool ResourceFileListModel::isDuplicateNameAt(int row) const {
  if (!fileAt(row)) return false;
  return index_->duplicate[std::size_t(rows_[std::size_t(row)].fileIndex)];
}

void ResourceFileListModel::emitFileRowsChanged(const std::function<bool(const ResourceFile &)> &changed) {
  // Neighbouring changed rows go out as one range: entering selection mode touches every row.
  int first = -1;
  // Runs one step past the end so that a range still open at the last row is sent.
  for (int row = 0; row <= int(rows_.size()); ++row) {
    const ResourceFile *file = row < int(rows_.size()) ? fileAt(row) : nullptr;
    const bool hit = file && changed(*file);
    if (hit && first < 0) first = row;
    // A header does not close a range: changed files in rows 1 and 3 around a header in row 2 go
    // out as 1 to 3. A header taken in needlessly only costs a repaint.
    const bool runEnds = first >= 0 && !hit && (row == int(rows_.size()) || !rows_[std::size_t(row)].header);
    if (runEnds) {
      emit dataChanged(index(first), index(row - 1));
      first = -1;
    }
  }
}

namespace {

// Whether a file's row shows a change between two of its tasks (either may be missing).
bool shownTaskDiffers(const Task *before, const Task *now) {
  if (bool(before) != bool(now)) return true;
  return now && !(before->status == now->status && before->progress == now->progress);
}

}  // namespace

// Replaces all tasks, so a file missing from the new map loses its task. The maps are swapped
// before signalling, because views read the new state from within dataChanged.
void ResourceFileListModel::setTasks(QHash<QString, Task> tasks) {
  QHash<QString, Task> previous = std::exchange(tasks_, std::move(tasks));
  emitFileRowsChanged([&previous, this](const ResourceFile &file) {
    const auto before = previous.constFind(file.id);
    const auto now = tasks_.constFind(file.id);
    return shownTaskDiffers(before != previous.constEnd() ? &*before : nullptr,
                            now != tasks_.constEnd() ? &*now : nullptr);
  });
}

// Applies a partial update: a value sets the task, nullopt removes it, and files not mentioned
// keep theirs. The id-to-row map spares a scan of all rows on each update.
void ResourceFileListModel::updateTasks(const QHash<QString, std::optional<Task>> &tasks) {
  if (rowOfFile_.isEmpty() && folder_) {
    rowOfFile_.reserve(qsizetype(rows_.size()));
    for (int row = 0; row < int(rows_.size()); ++row) {
      if (const ResourceFile *file = fileAt(row)) rowOfFile_.insert(file->id, row);
    }
  }
  for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
    const auto before = tasks_.find(it.key());
    // Has to be worked out before the entry is overwritten or erased, as before points into the
    // live map.
    const bool differs =
        shownTaskDiffers(before != tasks_.end() ? &*before : nullptr, it->has_value() ? &**it : nullptr);
    if (!it->has_value()) {
      if (before != tasks_.end()) tasks_.erase(before);
    } else if (before != tasks_.end()) {
      *before = **it;
    } else {
      tasks_.insert(it.key(), **it);
    }
    // A file hidden by the filter has no row; its task is stored all the same, without a signal.
    const int row = rowOfFile_.value(it.key(), -1);
    if (differs && row >= 0) emit dataChanged(index(row), index(row));
  }
}

void ResourceFileListModel::setSelection(bool selectionMode, QSet<QString> selectedIds) {
  const bool modeChanged = selectionMode != selectionMode_;
  const QSet<QString> previous = std::exchange(selectedIds_, std::move(selectedIds));
  selectionMode_ = selectionMode;
  // Going from {a, b} to {b, c} signals a and c only, while switching the mode signals every file
  // row.
  emitFileRowsChanged([&](const ResourceFile &file) {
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
    // Headers have returned already and the row is in range, so fileAt cannot be null here.
    return fileAt(index.row())->name;
  }
  if (role == RowRole) return index.row();
  return {};
}

}  // namespace ovra
