#pragma once
// The rows of a folder's file list: the visible files sorted and cut into runs of one kind, each run
// under a header. Built again only when the folder, the kind filter or the sort order changes; task
// progress and the selection reach the rows through dataChanged.

#include "app/resources/ui/folder_file_rules.h"

#include <QAbstractListModel>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

struct FileListRow {
  bool header = false;
  ResourceMediaType mediaType = ResourceMediaType::other;
  int count = 0;  // header: files in its run
  bool firstHeader = false;
  int fileIndex = -1;  // file row: index into the folder's files
  bool firstInRun = false;
  bool lastInRun = false;
};

class ResourceFileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { RowRole = Qt::UserRole + 1 };

  explicit ResourceFileListModel(QObject *parent = nullptr);

  // What every sort order and filter of one folder derives from, made once per folder so that a switch
  // sorts integers and walks the files once, instead of comparing lower-cased text again. Building it
  // touches only the files, so a loader can build it on a worker and hand it over with the folder.
  struct FolderIndex {
    std::vector<int> kindRank;               // per file
    std::vector<int> byName;                 // the files by lower-cased name, lower-cased path, file index
    std::vector<bool> duplicate;             // per file
    std::array<std::vector<int>, 4> orders;  // per sort order, all files; filled when first asked for
  };
  // The index of these files with `order` already filled.
  static std::shared_ptr<FolderIndex> prepareIndex(const std::vector<ResourceFile> &files,
                                                   folderrules::FileSortOrder order);

  static std::vector<FileListRow> buildRows(const ResourceFolder &folder, std::optional<ResourceMediaType> kindFilter,
                                            folderrules::FileSortOrder order);

  // Builds the rows again unless folder, filter and order are the ones it was built from. A new folder
  // uses `prepared` when given (the index of exactly its files), else indexes it here.
  bool rebuild(std::shared_ptr<const ResourceFolder> folder, std::optional<ResourceMediaType> kindFilter,
               folderrules::FileSortOrder order, std::shared_ptr<FolderIndex> prepared = nullptr);
  int rebuildCount() const { return rebuilds_; }

  void setTasks(QHash<QString, Task> tasks);
  // The shown task of some files (by file id); nullopt: the file has none now. Only their rows change.
  void updateTasks(const QHash<QString, std::optional<Task>> &tasks);
  void setSelection(bool selectionMode, QSet<QString> selectedIds);

  const ResourceFolder *folder() const { return folder_.get(); }
  const std::vector<FileListRow> &rows() const { return rows_; }
  const ResourceFile *fileAt(int row) const;
  std::optional<Task> taskOf(const ResourceFile &file) const;
  bool selectionMode() const { return selectionMode_; }
  bool isSelected(const QString &fileId) const { return selectedIds_.contains(fileId); }
  // Whether the file of a row shares its name (case aside) with another file of the folder.
  bool isDuplicateNameAt(int row) const;
  folderrules::FileSortOrder sortOrder() const { return order_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

 private:
  static FolderIndex indexOf(const std::vector<ResourceFile> &files);
  static const std::vector<int> &orderOf(FolderIndex &index, const std::vector<ResourceFile> &files,
                                         folderrules::FileSortOrder order);
  static std::vector<FileListRow> rowsOf(const std::vector<ResourceFile> &files, const std::vector<int> &order,
                                         std::optional<ResourceMediaType> kindFilter);
  void emitFileRowsChanged(const std::function<bool(const ResourceFile &)> &changed);

  std::shared_ptr<const ResourceFolder> folder_;
  std::shared_ptr<FolderIndex> index_;
  std::optional<ResourceMediaType> kindFilter_;
  folderrules::FileSortOrder order_ = folderrules::FileSortOrder::type;
  std::vector<FileListRow> rows_;
  QHash<QString, int> rowOfFile_;  // filled when first asked for after a rebuild
  QHash<QString, Task> tasks_;
  bool selectionMode_ = false;
  QSet<QString> selectedIds_;
  int rebuilds_ = 0;
};

}  // namespace ovra
