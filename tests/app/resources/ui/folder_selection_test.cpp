/*
 * Covers the folder page from its rows to its downloads. ResourceFileListModel turns a folder into
 * header and file rows, which are compared here with plain sorts of the same files. The
 * folderrules functions decide labels, availability and which task stands for a file.
 * ResourceFileSelectionState joins these with the user's choice and reaches the outside through
 * FolderPageActions, whose lambdas record the calls in the fixture; a test gives it a folder with
 * setFolder() before selecting or downloading.
 */
#include "app/resources/ui/resource_file_selection_state.h"
#include "app/resources/ui/resource_routes.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using folderrules::FileSortOrder;
using testing::awaitTask;

// The tests rely on the ids this produces: the resource id, an underscore and the index, such as
// "r1_0".
ResourceFile fileOf(const QString &resourceId, int index, const QString &path, qint64 size,
                    FileDownloadStatus status = FileDownloadStatus::notDownloaded) {
  ResourceFile file = ResourceFile::forTorrentFile(resourceId, index, path, size, std::nullopt);
  file.downloadStatus = status;
  return file;
}

// The resource id is "r1" whatever ids the files carry. The local copies are keyed by file id,
// which is how a file finds its copy.
std::shared_ptr<const ResourceFolder> folderOf(std::vector<ResourceFile> files, QHash<QString, LocalFile> local = {}) {
  auto folder = std::make_shared<ResourceFolder>();
  folder->detail.resource.id = QStringLiteral("r1");
  folder->detail.resource.name = QStringLiteral("合集");
  folder->detail.files = std::move(files);
  folder->localFiles = std::move(local);
  return folder;
}

// "文档 1" for a header row, the file name for a file row.
QStringList describe(const ResourceFileListModel &model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) {
    // Header rows have no file behind them, so the header flag is tested before fileAt() is
    // followed.
    const FileListRow &r = model.rows()[std::size_t(row)];
    out << (r.header ? QStringLiteral("[%1 %2]").arg(int(r.mediaType)).arg(r.count) : model.fileAt(row)->name);
  }
  return out;
}

TEST(FolderRowsTest, RunsOfOneKindAndSortOrders) {
  // The sizes 5, 9 and 9 give the size order below one tie to settle.
  const auto mixed = folderOf({fileOf("r1", 0, "a.txt", 5), fileOf("r1", 1, "b.zip", 9), fileOf("r1", 2, "c.txt", 9)});
  // Documents and archives share one rank: sorted by name they alternate and give three headers.
  const int doc = int(ResourceMediaType::document);
  const int zip = int(ResourceMediaType::archive);
  ResourceFileListModel model;
  model.rebuild(mixed, std::nullopt, FileSortOrder::name);
  EXPECT_EQ(describe(model), (QStringList{QStringLiteral("[%1 1]").arg(doc), "a.txt", QStringLiteral("[%1 1]").arg(zip),
                                          "b.zip", QStringLiteral("[%1 1]").arg(doc), "c.txt"}));
  // Largest first within a run; equal sizes by name.
  model.rebuild(mixed, std::nullopt, FileSortOrder::size);
  // b.zip and c.txt are both 9 in size, so the name puts b.zip first and the archive run leads.
  // c.txt (9) and a.txt (5) then stand next to each other and share one header with a count of 2.
  EXPECT_EQ(describe(model), (QStringList{QStringLiteral("[%1 1]").arg(zip), "b.zip", QStringLiteral("[%1 2]").arg(doc),
                                          "c.txt", "a.txt"}));
  // Row 0 is the archive header and row 2 the document header; only the one at the top is marked
  // as first.
  EXPECT_TRUE(model.rows()[0].firstHeader);
  EXPECT_FALSE(model.rows()[2].firstHeader);

  // All sizes are equal and the names differ in case. "e1" must come before "E2", which a
  // comparison by character code would turn round.
  const auto videos =
      folderOf({fileOf("r1", 0, "s/E2.mkv", 1), fileOf("r1", 1, "s/e1.mkv", 1), fileOf("r1", 2, "x.srt", 1)});
  model.rebuild(videos, std::nullopt, FileSortOrder::type);
  EXPECT_EQ(describe(model),
            (QStringList{QStringLiteral("[%1 2]").arg(int(ResourceMediaType::video)), "e1.mkv", "E2.mkv",
                         QStringLiteral("[%1 1]").arg(int(ResourceMediaType::subtitle)), "x.srt"}));
}

TEST(FolderRowsTest, DuplicateNamesAndFolderParts) {
  // Names are compared without folder and without case, so A/readme.TXT and B/README.txt are
  // duplicates although their paths differ.
  const auto folder =
      folderOf({fileOf("r1", 0, "A/readme.TXT", 1), fileOf("r1", 1, "B/README.txt", 1), fileOf("r1", 2, "notes.txt", 1),
                fileOf("r1", 3, "notes.txt", 1), fileOf("r1", 4, "only.txt", 1)});
  ResourceFileListModel model;
  model.rebuild(folder, std::nullopt, FileSortOrder::name);
  QStringList flagged;
  for (int row = 0; row < model.rowCount(); ++row) {
    // The test also asks about header rows. These must answer false, as fileAt() has no file to
    // follow there.
    if (model.isDuplicateNameAt(row)) flagged << model.fileAt(row)->path;
  }
  // Every file of a duplicate group is marked, the first one included; only.txt stands alone and
  // is not.
  EXPECT_EQ(flagged, (QStringList{"notes.txt", "notes.txt", "A/readme.TXT", "B/README.txt"}));
  EXPECT_EQ(folderrules::folderPartOf("A/readme.TXT"), "A");
  // A file outside any folder gets "." and not an empty string.
  EXPECT_EQ(folderrules::folderPartOf("notes.txt"), ".");
}

// The list's orders are derived from one name order per folder; each must equal a plain sort of the files by
// the order's own comparison, filtered or not, and a switch back must give the first rows again.
TEST(FolderRowsTest, EveryOrderAndFilterMatchesAPlainSort) {
  static const char *kExtensions[] = {"mkv", "MP3", "jpg", "srt", "txt", "zip", "bin"};
  std::vector<ResourceFile> files;
  // The formulas mix the values and force many ties: there are 13 sizes, and every eleventh file
  // is named "Same". For i = 22 the path is d2/Same.MP3, the size is 5 and the status value is 4.
  for (int i = 0; i < 300; ++i) {
    const QString name = i % 11 == 0 ? QStringLiteral("Same") : QStringLiteral("f%1").arg((i * 37) % 97);
    files.push_back(fileOf("r1", i, QStringLiteral("d%1/%2.%3").arg(i % 5).arg(name).arg(kExtensions[i % 7]),
                           (i * 7919) % 13, FileDownloadStatus(i % 6)));
  }
  const auto folder = folderOf(files);
  // The chips' kinds and counts are the groups' kinds, in the groups' order.
  const auto groups = folderrules::groupFilesByMediaType(files);
  const auto kinds = folderrules::countFilesByMediaType(files);
  // Equal lengths are required before the loop, which uses one index for both lists.
  ASSERT_EQ(kinds.size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(kinds[i].mediaType, groups[i].mediaType);
    EXPECT_EQ(kinds[i].count, int(groups[i].files.size()));
  }
  // One model serves all orders and filters, so each rebuild starts from what the one before left
  // behind. A fresh model for each case would not test the switching.
  ResourceFileListModel model;
  for (const FileSortOrder order :
       {FileSortOrder::type, FileSortOrder::name, FileSortOrder::size, FileSortOrder::status}) {
    for (const std::optional<ResourceMediaType> filter :
         {std::optional<ResourceMediaType>(), std::optional(ResourceMediaType::audio)}) {
      std::vector<ResourceFile> expected;
      for (const ResourceFile &file : files) {
        if (!filter || file.mediaType == *filter) expected.push_back(file);
      }
      // std::sort does not keep equal elements in place, so this can match the model only if
      // compareByFileSortOrder() settles every tie itself, down to files with the same name and
      // size.
      std::sort(expected.begin(), expected.end(), [order](const ResourceFile &a, const ResourceFile &b) {
        return folderrules::compareByFileSortOrder(order, a, b);
      });
      model.rebuild(folder, filter, order);
      QStringList got, want;
      for (int row = 0; row < model.rowCount(); ++row) {
        // Header rows give null here and are skipped, so only the order of the files is compared.
        if (const ResourceFile *file = model.fileAt(row)) got << file->id;
      }
      for (const ResourceFile &file : expected) want << file.id;
      EXPECT_EQ(got, want) << "order " << int(order) << (filter ? " audio only" : "");
      // A model handed an index built elsewhere (as the loader builds it, for the first order only)
      // shows the same rows and the same duplicate marks.
      ResourceFileListModel handedOver;
      // The index is always prepared for the type order, even when another order is asked for, so
      // rebuild() has to work out the rest itself.
      handedOver.rebuild(folder, filter, order, ResourceFileListModel::prepareIndex(files, FileSortOrder::type));
      QStringList fromPrepared;
      for (int row = 0; row < handedOver.rowCount(); ++row) {
        if (const ResourceFile *file = handedOver.fileAt(row)) fromPrepared << file->id;
        EXPECT_EQ(handedOver.isDuplicateNameAt(row), model.isDuplicateNameAt(row)) << "row " << row;
      }
      EXPECT_EQ(fromPrepared, want) << "order " << int(order);
      // Each run's header counts its rows.
      for (int row = 0; row < model.rowCount(); ++row) {
        const FileListRow &r = model.rows()[std::size_t(row)];
        if (!r.header) continue;
        // Counts the rows after this header up to the next header or the end of the list; the
        // bound is tested first so that the index stays in range. Within this block the name hides
        // the vector of files.
        int files = 0;
        while (row + 1 + files < model.rowCount() && !model.rows()[std::size_t(row + 1 + files)].header) ++files;
        EXPECT_EQ(r.count, files);
      }
    }
  }
}

TEST(FolderRulesTest, StatusLabelsAvailabilityAndTaskChoice) {
  // The two copies differ in the flag after the size: false makes the copy unusable although the
  // file has a record and is marked completed.
  LocalFile gone{QStringLiteral("r1_0"), "u1", "/tmp/a", 1, false, {}};
  LocalFile here{QStringLiteral("r1_1"), "u1", "/tmp/b", 1, true, {}};
  const auto folder =
      folderOf({fileOf("r1", 0, "a.mkv", 1, FileDownloadStatus::completed),
                fileOf("r1", 1, "b.mkv", 1, FileDownloadStatus::completed), fileOf("r1", 2, "c.mkv", 1)},
               {{gone.resourceFileId, gone}, {here.resourceFileId, here}});
  const auto &files = folder->detail.files;
  using folderrules::FileAvailability;
  EXPECT_EQ(folderrules::fileAvailability(*folder, files[0]), FileAvailability::none);  // completed, copy missing
  EXPECT_EQ(folderrules::fileAvailability(*folder, files[1]), FileAvailability::openLocal);
  EXPECT_EQ(folderrules::fileAvailability(*folder, files[2]), FileAvailability::download);
  EXPECT_EQ(folderrules::fileStatusLabel(false, FileDownloadStatus::completed), QStringLiteral("已下载"));
  EXPECT_EQ(folderrules::fileStatusLabel(false, FileDownloadStatus::queued), QStringLiteral("等待下载中"));
  // A file not yet downloaded gets no label at all, not an empty one.
  EXPECT_FALSE(folderrules::fileStatusLabel(false, FileDownloadStatus::notDownloaded));

  const auto entry = [](const char *fileId, TaskStatus status, const char *taskId) {
    TaskListEntry e;
    e.task.id = taskId;
    e.task.resourceFileId = fileId;
    e.task.status = status;
    return e;
  };
  // Of the tasks for f1, the paused one wins over completed and failed, wherever it stands in the
  // list. The two for f2 have the same status, so the earlier one stays. The task with an empty
  // file id belongs to no file and is dropped, which leaves two entries.
  const auto chosen =
      folderrules::tasksByFile({entry("f1", TaskStatus::completed, "t1"), entry("f1", TaskStatus::paused, "t2"),
                                entry("f1", TaskStatus::failed, "t3"), entry("", TaskStatus::downloading, "t4"),
                                entry("f2", TaskStatus::paused, "t5"), entry("f2", TaskStatus::paused, "t6")});
  EXPECT_EQ(chosen.value("f1").id, "t2");
  EXPECT_EQ(chosen.value("f2").id, "t5");
  EXPECT_EQ(chosen.size(), 2);
}

// Gives the selection state a set of actions that record instead of act. Tests that need more
// callbacks add them to actions before they construct the state.
class FolderSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    actions.createDownloadTasks = [this](QStringList ids,
                                         QString resourceId) -> QCoro::Task<Result<std::vector<Task>>> {
      requested << ids;
      requestedFor = resourceId;
      // Read at the time of the call, after the request is recorded, so a test sets createFailure
      // to make requests fail and can still see what was asked for.
      if (createFailure) co_return Failure(createFailure);
      // Returns one default task for each id, so the answer has the same count as the request.
      co_return Success(std::vector<Task>(std::size_t(ids.size())));
    };
    actions.toast = [this](QString message, AppNoticeKind) { toasts << message; };
    actions.reloadFolder = [this] { ++reloads; };
    // The properties are appended to the event name as JSON text, so a test can search for a
    // single pair.
    actions.track = [this](QString event, EventPropertyMap properties) { events << event + properties.dump().c_str(); };
    actions.openLocalFile = [this](QString uri, std::optional<QString>) -> QCoro::Task<Result<void>> {
      opened << uri;
      co_return Success();
    };
  }

  FolderPageActions actions;
  QStringList requested, toasts, opened, events;
  QString requestedFor;
  int reloads = 0;
  AppErrorPtr createFailure;
};

TEST_F(FolderSelectionTest, FilterSelectAllAndDownloadOnlySelectable) {
  ResourceFileSelectionState state(QStringLiteral("r1"), actions);
  state.setFolder(folderOf({fileOf("r1", 0, "a.mkv", 10), fileOf("r1", 1, "b.mkv", 10, FileDownloadStatus::completed),
                            fileOf("r1", 2, "c.mp3", 10, FileDownloadStatus::paused)}));
  state.toggleSelectionMode();
  // The filter is a position in the list of kinds this folder has, after 0 for all kinds. It is
  // not a media type value.
  state.setKindFilter(1);  // video
  state.toggleSelectAll();
  // Select all takes the completed file too. It is left out later, which is why only one of the
  // two counts as selectable.
  EXPECT_EQ(state.selectedIds(), (QSet<QString>{"r1_0", "r1_1"}));
  EXPECT_TRUE(state.allVisibleSelected());
  EXPECT_EQ(state.selectableSelectedCount(), 1);
  state.setKindFilter(2);  // audio: the choice is emptied
  EXPECT_TRUE(state.selectedIds().isEmpty());
  state.setKindFilter(0);
  // With no filter this selects all three files, among them the completed r1_1.
  state.toggleSelectAll();
  const int rebuildsBefore = state.model().rebuildCount();
  state.setTasks({{"r1_0", Task{}}});
  EXPECT_EQ(state.model().rebuildCount(), rebuildsBefore);  // progress never rebuilds the rows

  // r1_1 is already completed and is left out, while the paused r1_2 is requested again. The
  // message counts the two requested files, not the three selected ones.
  awaitTask(state.downloadSelected(state.selectedFiles()));
  EXPECT_EQ(requested, (QStringList{"r1_0", "r1_2"}));
  EXPECT_EQ(requestedFor, "r1");
  EXPECT_EQ(toasts, QStringList{QStringLiteral("已加入传输列表：2 个文件")});
  // Success ends selection mode, empties the choice and reloads the folder once.
  EXPECT_FALSE(state.selectionMode());
  EXPECT_TRUE(state.selectedIds().isEmpty());
  EXPECT_EQ(reloads, 1);
  ASSERT_EQ(events.size(), 1);
  EXPECT_TRUE(events[0].contains("\"source\":\"cloud\""));

  // Only completed files chosen: nothing is requested.
  requested.clear();
  awaitTask(state.downloadSelected({fileOf("r1", 1, "b.mkv", 10, FileDownloadStatus::completed)}));
  EXPECT_TRUE(requested.isEmpty());
}

TEST_F(FolderSelectionTest, AFailedRequestKeepsTheSelection) {
  createFailure = AppError::create(AppErrorCode::taskStateInvalid, QStringLiteral("所选文件已在下载队列中"));
  ResourceFileSelectionState state(QStringLiteral("r1"), actions);
  state.setFolder(folderOf({fileOf("r1", 0, "a.mkv", 10)}));
  state.toggleSelectionMode();
  state.toggleSelectAll();
  awaitTask(state.downloadSelected(state.selectedFiles()));
  // After a failure the mode and the choice stay, so the user can try again without selecting
  // anew; one message is shown.
  EXPECT_TRUE(state.selectionMode());
  EXPECT_EQ(state.selectedIds().size(), 1);
  EXPECT_EQ(toasts.size(), 1);
}

TEST_F(FolderSelectionTest, AGuestSignsInAndLandsOnThePromotedResource) {
  // This failure stands for a guest who may not download yet, which leads to the login page
  // instead of a plain error message.
  createFailure = AppError::create(AppErrorCode::authenticationRequired, QStringLiteral("下载需要登录"));
  int loginPushes = 0;
  bool signedIn = false;
  QString replacedWith;
  actions.pushLogin = [&loginPushes, &signedIn]() -> QCoro::Task<void> {
    ++loginPushes;
    signedIn = true;
    co_return;
  };
  // Reads signedIn when called, so it turns true only after pushLogin has run. A login page closed
  // without signing in would be seen as false here.
  actions.hasCurrentUser = [&signedIn]() -> QCoro::Task<bool> { co_return signedIn; };
  actions.promoteGuestPreview = [](QString previewId) -> QCoro::Task<Result<ResourceFolder>> {
    EXPECT_EQ(previewId, QStringLiteral("guest:abc"));
    ResourceFolder promoted;
    // The promoted resource has an id of its own, so the page has to be replaced: the guest id no
    // longer names what the user is looking at.
    promoted.detail.resource.id = QStringLiteral("new-id");
    co_return Success(promoted);
  };
  actions.replacePage = [&replacedWith](QString location) { replacedWith = location; };
  ResourceFileSelectionState state(QStringLiteral("guest:abc"), actions);
  state.setFolder(folderOf({fileOf("guest:abc", 0, "a.mkv", 10)}));
  // Passes the visible files directly, so the sign-in path works without selection mode.
  awaitTask(state.downloadSelected(state.visibleFiles()));
  EXPECT_EQ(loginPushes, 1);
  EXPECT_EQ(replacedWith, QStringLiteral("/cloud/resource/new-id"));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("登录成功，可以继续下载了")});
  // The id is escaped as a single path segment: ":" becomes %3A and "/" becomes %2F, so a slash in
  // an id cannot split the route.
  EXPECT_EQ(resourcePageRoute(QStringLiteral("guest:ab/c")), QStringLiteral("/cloud/resource/guest%3Aab%2Fc"));
}

TEST_F(FolderSelectionTest, OpeningNeedsAUsableLocalCopy) {
  LocalFile gone{QStringLiteral("r1_0"), "u1", "/tmp/a", 1, false, {}};
  LocalFile here{QStringLiteral("r1_1"), "u1", "/tmp/b", 1, true, {}};
  ResourceFileSelectionState state(QStringLiteral("r1"), actions);
  // Both files are marked completed, so the status alone cannot tell them apart; the state of the
  // local copy has to decide.
  state.setFolder(folderOf({fileOf("r1", 0, "a.mkv", 1, FileDownloadStatus::completed),
                            fileOf("r1", 1, "b.mkv", 1, FileDownloadStatus::completed)},
                           {{gone.resourceFileId, gone}, {here.resourceFileId, here}}));
  // The copy is recorded but not usable, so the user gets a message and openLocalFile in the
  // actions is never called.
  awaitTask(state.openLocalFile(state.folder()->detail.files[0]));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(toasts, QStringList{QStringLiteral("这个文件还没有下载到本机")});
  awaitTask(state.openLocalFile(state.folder()->detail.files[1]));
  // The action receives the path of the local copy, not the file's path within the resource.
  EXPECT_EQ(opened, QStringList{"/tmp/b"});
}

}  // namespace
}  // namespace ovra
