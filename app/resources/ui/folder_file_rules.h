#pragma once
// The rules of a folder's file list: local copies, what a file offers, its status label, its kind's
// grouping and the sort orders, and which task stands for each file.

#include "app/downloads/domain/tasks/task.h"
#include "app/resources/domain/import/resource_folder.h"
#include "app/shell/ui/tones.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace ovra::folderrules {

enum class FileAvailability { none, openLocal, download };
enum class FileSortOrder { type, name, size, status };

QString sortOrderLabel(FileSortOrder order);

// A local copy record that exists with a path.
bool hasLocalFile(const ResourceFolder &folder, const ResourceFile &file);
// ... and the file's own status says completed.
bool hasLocalCopy(const ResourceFolder &folder, const ResourceFile &file);
FileAvailability fileAvailability(const ResourceFolder &folder, const ResourceFile &file);
// "已下载", "正在下载", "等待下载中", "已暂停", "已失败", or none for a file not downloaded.
std::optional<QString> fileStatusLabel(bool localCopy, FileDownloadStatus status);
StatusTone::Value fileStatusTone(FileDownloadStatus status);
// Not downloaded, failed or paused: the files a download request takes.
bool isSelectable(const ResourceFile &file);

// Lower-cased name, then lower-cased path, then file index.
bool compareResourceFiles(const ResourceFile &a, const ResourceFile &b);
// video 0, image 1, subtitle 2, audio 3, the rest 4.
int fileKindRank(ResourceMediaType type);
bool compareByFileSortOrder(FileSortOrder order, const ResourceFile &a, const ResourceFile &b);

struct FileGroup {
  ResourceMediaType mediaType;
  std::vector<ResourceFile> files;
};
// One group per kind with files, in the order video, audio, image, subtitle, document, archive, other;
// files sorted by compareResourceFiles.
std::vector<FileGroup> groupFilesByMediaType(const std::vector<ResourceFile> &files);
// The same kinds in the same order with only their file counts: no copies, no sorting.
struct FileKindCount {
  ResourceMediaType mediaType;
  int count = 0;
};
std::vector<FileKindCount> countFilesByMediaType(const std::vector<ResourceFile> &files);
// The folder part of a path ("." when it has none).
QString folderPartOf(const QString &path);

// Whether a file shows task `a` rather than `b`: the more urgent; on equal urgency the newest updated, then
// the lower id.
bool showsBefore(const Task &a, const Task &b);
// For each resource file id the task it shows.
QHash<QString, Task> tasksByFile(const std::vector<TaskListEntry> &entries);
// The task a file shows among its tasks (keyed by task id); nullopt when it has none.
std::optional<Task> shownTask(const QHash<QString, Task> &tasks);

}  // namespace ovra::folderrules
