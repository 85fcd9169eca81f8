/*
 * Answers what a folder's files and tasks should show and in which order: labels, tones, the
 * available action, grouping, sorting, and which of several tasks stands for a file. The functions
 * keep no state and work only on the values passed in; local files are judged by the folder's
 * records, without looking at the disk. hasLocalFile underlies both hasLocalCopy and
 * fileAvailability, compareResourceFiles is the last key of the sort orders, and showsBefore makes
 * the choice in both task functions.
 */
#include "app/resources/ui/folder_file_rules.h"

#include <algorithm>
#include <array>

namespace ovra::folderrules {

QString sortOrderLabel(FileSortOrder order) {
  switch (order) {
    case FileSortOrder::type:
      return QStringLiteral("按类型");
    case FileSortOrder::name:
      return QStringLiteral("名称");
    case FileSortOrder::size:
      return QStringLiteral("大小");
    case FileSortOrder::status:
      return QStringLiteral("状态");
  }
  return QStringLiteral("按类型");
}

// A record alone is not enough: it must be marked as existing and carry a location to open.
bool hasLocalFile(const ResourceFolder &folder, const ResourceFile &file) {
  const auto it = folder.localFiles.constFind(file.id);
  return it != folder.localFiles.constEnd() && it->exists && !it->localUri.isEmpty();
}

// Stricter than hasLocalFile: while the status is still downloading, a file that is present does
// not count as a local copy.
bool hasLocalCopy(const ResourceFolder &folder, const ResourceFile &file) {
  return hasLocalFile(folder, file) && file.downloadStatus == FileDownloadStatus::completed;
}

// The local file is tested first, so a file marked as not downloaded but present is opened instead
// of fetched again. Queued, running, paused, failed and completed files without a local file offer
// nothing.
FileAvailability fileAvailability(const ResourceFolder &folder, const ResourceFile &file) {
  if (hasLocalFile(folder, file)) return FileAvailability::openLocal;
  if (file.downloadStatus == FileDownloadStatus::notDownloaded) return FileAvailability::download;
  return FileAvailability::none;
}

// A completed status is enough for the downloaded label, even when the local file is gone. A file
// that is not downloaded gets no label.
std::optional<QString> fileStatusLabel(bool localCopy, FileDownloadStatus status) {
  if (localCopy || status == FileDownloadStatus::completed) return QStringLiteral("已下载");
  switch (status) {
    case FileDownloadStatus::downloading:
      return QStringLiteral("正在下载");
    case FileDownloadStatus::queued:
      return QStringLiteral("等待下载中");
    case FileDownloadStatus::paused:
      return QStringLiteral("已暂停");
    case FileDownloadStatus::failed:
      return QStringLiteral("已失败");
    default:
      return std::nullopt;
  }
}

StatusTone::Value fileStatusTone(FileDownloadStatus status) {
  switch (status) {
    case FileDownloadStatus::completed:
      return StatusTone::settled;
    case FileDownloadStatus::downloading:
    case FileDownloadStatus::queued:
      return StatusTone::inProgress;
    case FileDownloadStatus::paused:
      return StatusTone::needsAction;
    case FileDownloadStatus::failed:
      return StatusTone::failed;
    case FileDownloadStatus::notDownloaded:
      return StatusTone::neutral;
  }
  return StatusTone::neutral;
}

// Goes by status alone: downloading, queued and completed files are left out, whatever the folder
// records as local.
bool isSelectable(const ResourceFile &file) {
  return file.downloadStatus == FileDownloadStatus::notDownloaded ||
         file.downloadStatus == FileDownloadStatus::failed || file.downloadStatus == FileDownloadStatus::paused;
}

// Names compare without regard to case but character by character, so "ep10" sorts before "ep2".
// Path and then fileIndex settle equal names, which gives them a fixed order although std::sort is
// not stable.
bool compareResourceFiles(const ResourceFile &a, const ResourceFile &b) {
  const int byName = QString::compare(a.name.toLower(), b.name.toLower());
  if (byName != 0) return byName < 0;
  const int byPath = QString::compare(a.path.toLower(), b.path.toLower());
  if (byPath != 0) return byPath < 0;
  return a.fileIndex < b.fileIndex;
}

// Not the order of kFileGroupOrder: images and subtitles come before audio here, and documents,
// archives and the rest share rank 4, so they mix by name.
int fileKindRank(ResourceMediaType type) {
  switch (type) {
    case ResourceMediaType::video:
      return 0;
    case ResourceMediaType::image:
      return 1;
    case ResourceMediaType::subtitle:
      return 2;
    case ResourceMediaType::audio:
      return 3;
    default:
      return 4;
  }
}

// Kind is compared first under every order, so files of one rank stay together and the chosen
// order works only within it.
bool compareByFileSortOrder(FileSortOrder order, const ResourceFile &a, const ResourceFile &b) {
  const int ra = fileKindRank(a.mediaType);
  const int rb = fileKindRank(b.mediaType);
  if (ra != rb) return ra < rb;
  switch (order) {
    case FileSortOrder::size:
      // Larger files come first.
      if (a.size != b.size) return a.size > b.size;
      break;
    case FileSortOrder::status:
      // Follows the order of the enumerators, so rearranging FileDownloadStatus changes this sort.
      if (a.downloadStatus != b.downloadStatus) return int(a.downloadStatus) < int(b.downloadStatus);
      break;
    case FileSortOrder::type:
    case FileSortOrder::name:
      break;
  }
  return compareResourceFiles(a, b);
}

namespace {

// Sets the order of both the counts and the groups. A kind absent from this list would be dropped
// from both.
constexpr std::array kFileGroupOrder{
    ResourceMediaType::video,    ResourceMediaType::audio,   ResourceMediaType::image, ResourceMediaType::subtitle,
    ResourceMediaType::document, ResourceMediaType::archive, ResourceMediaType::other};

}  // namespace

// Each kind starts with a zero entry, which fixes the order of the result before any file is
// counted; kinds still at zero are removed at the end.
std::vector<FileKindCount> countFilesByMediaType(const std::vector<ResourceFile> &files) {
  std::vector<FileKindCount> counts;
  for (ResourceMediaType type : kFileGroupOrder) counts.push_back(FileKindCount{type, 0});
  for (const ResourceFile &file : files) {
    for (FileKindCount &kind : counts) {
      if (kind.mediaType == file.mediaType) {
        ++kind.count;
        break;
      }
    }
  }
  std::erase_if(counts, [](const FileKindCount &kind) { return kind.count == 0; });
  return counts;
}

// Goes through the files once per kind and copies them into their group, so the input stays as it
// was. Kinds without files yield no group.
std::vector<FileGroup> groupFilesByMediaType(const std::vector<ResourceFile> &files) {
  std::vector<FileGroup> groups;
  for (ResourceMediaType type : kFileGroupOrder) {
    FileGroup group{type, {}};
    for (const ResourceFile &file : files) {
      if (file.mediaType == type) group.files.push_back(file);
    }
    if (group.files.empty()) continue;
    std::sort(group.files.begin(), group.files.end(), compareResourceFiles);
    groups.push_back(std::move(group));
  }
  return groups;
}

// Both separators are accepted and the result uses "/": "a\b\c.mkv" gives "a/b". A bare "c.mkv"
// and a file directly under the root, "/c.mkv", both give ".".
QString folderPartOf(const QString &path) {
  QString normalised = path;
  normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = normalised.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QStringLiteral(".");
  return normalised.left(slash);
}

namespace {

// Gives each status its own rank, unlike taskStatusUrgency, which lets some share one; a value
// outside the enumerators ranks with deleted.
int urgencyRank(TaskStatus status) {
  switch (status) {
    case TaskStatus::downloading:
      return 0;
    case TaskStatus::verifying:
      return 1;
    case TaskStatus::parsing:
      return 2;
    case TaskStatus::queued:
      return 3;
    case TaskStatus::waiting:
      return 4;
    case TaskStatus::paused:
      return 5;
    case TaskStatus::failed:
      return 6;
    case TaskStatus::completed:
      return 7;
    case TaskStatus::deleted:
      return 8;
  }
  return 8;
}

}  // namespace

// The more urgent status wins, then the later update, then the smaller id. The id makes the choice
// independent of the order in which tasks are visited.
bool showsBefore(const Task &a, const Task &b) {
  if (const int ra = urgencyRank(a.status), rb = urgencyRank(b.status); ra != rb) return ra < rb;
  if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
  return a.id < b.id;
}

// Keeps one task per file: of a failed and a downloading task for the same file, the downloading
// one stays in either order of arrival. Tasks without a file id are skipped.
QHash<QString, Task> tasksByFile(const std::vector<TaskListEntry> &entries) {
  QHash<QString, Task> chosen;
  for (const TaskListEntry &entry : entries) {
    const Task &task = entry.task;
    if (task.resourceFileId.isEmpty()) continue;
    const auto it = chosen.constFind(task.resourceFileId);
    if (it == chosen.constEnd() || showsBefore(task, *it)) chosen.insert(task.resourceFileId, task);
  }
  return chosen;
}

// A QHash is visited in no fixed order, so the stable result rests on showsBefore. The pointer
// refers into the hash only during the search; the caller gets a copy, or nothing for an empty
// hash.
std::optional<Task> shownTask(const QHash<QString, Task> &tasks) {
  const Task *shown = nullptr;
  for (const Task &task : tasks) {
    if (!shown || showsBefore(task, *shown)) shown = &task;
  }
  if (!shown) return std::nullopt;
  return *shown;
}

}  // namespace ovra::folderrules
