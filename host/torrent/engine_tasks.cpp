#include <filesystem>
#include <system_error>

#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/version.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_tasks_detail {
constexpr const char *kPlatformWord =
#ifdef _WIN32
    "windows";
#else
    "linux";
#endif
}  // namespace engine_tasks_detail

void TaskCommands::clearTaskError(Task &task) {
  // A failed torrent stays stopped in the library until its error is cleared; without this a failed
  // task could never recover through resume or a second add.
  if (task.torrentHandle.is_valid()) task.torrentHandle.clear_error();
  task.errorCode.clear();
  task.errorMessage.clear();
}

EngineReply TaskCommands::handleAddTask(const EngineMap &args) {
  const std::string magnet = engine_args::argString(args, "magnet");
  const std::string downloadPath = engine_args::argString(args, "downloadPath");
  if (magnet.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingMagnet);
  if (downloadPath.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingDownloadPath);

  lt::add_torrent_params params;
  std::string id;
  if (auto parsed = parts_.magnets.parseMagnetId(magnet, params, id); !parsed.ok) return parsed;

  if (auto err = engine_paths::createFolderTree(downloadPath); !err.empty()) {
    return EngineReply::error(kErrNativeFailure, texts::kCannotCreateFolder + err);
  }

  // A torrent new to the engine is added in its download folder with the chosen files wanted from the
  // start. The library checks whatever lies there once the metadata is in, before it downloads, so it
  // needs no move, no hold and no recheck of ours; and as the torrent never counts as finished, the
  // peer that sent the metadata stays connected and serves the data straight away. A torrent the engine
  // already holds (parsed earlier, or shared) takes the longer way through its move and first recheck.
  auto task = core_.findTask(id);
  bool addedForThisDownload = false;
  if (!task) {
    const MetadataIntake::FirstSelection first = MetadataIntake::firstSelectionOf(args);
    auto added = parts_.magnets.addMagnetTask(magnet, 40000, false, downloadPath, &first);
    if (!added.ok) return added;
    task = core_.findTask(id);
    if (!task) return EngineReply::error(kErrNativeFailure, texts::kTaskCreateFailed);
    addedForThisDownload = true;
  } else {
    clearTaskError(*task);
  }

  const bool wasDownload = task->downloadRequested;
  task->downloadRequested = true;
  task->sharing = false;
  if (!wasDownload && !addedForThisDownload) task->recheckPending = true;
  task->pausedByUser = false;
  task->savePath = downloadPath;
  task->selectedFileIndexes = engine_args::argIntList(args, "selectedFileIndexes");
  task->explicitSelection = !task->selectedFileIndexes.empty();
  task->sequentialDownload = engine_args::argBool(args, "sequentialDownload", false);
  task->filePriorities = engine_args::argPriorityMap(args, "filePriorities");

  auto &h = task->torrentHandle;
  if (h.is_valid()) {
    h.unset_flags(lt::torrent_flags::upload_mode);
    if (task->hasMetadata) h.unset_flags(lt::torrent_flags::default_dont_download);
    if (task->sequentialDownload)
      h.set_flags(lt::torrent_flags::sequential_download);
    else
      h.unset_flags(lt::torrent_flags::sequential_download);
  }

  if (task->hasMetadata && task->storagePath != task->savePath) {
    parts_.storage.moveToDownloadPath(*task);
  } else {
    if (h.is_valid()) {
      bool recheckWaits = false;
      if (task->hasMetadata) recheckWaits = parts_.storage.applySelectionHoldingFirstCheck(*task);
      if (!recheckWaits) parts_.peers.resumeWithKnownPeers(*task);
    }
    task->status = task->hasMetadata ? task_status::kDownloading : task_status::kParsing;
    parts_.magnets.addMissingTrackers(*task);
    parts_.status.announceNow(*task);
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvTaskAdded, true);
  }
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

void TaskCommands::becomeDownloadOfFile(Task &task, int32_t fileIndex) {
  // The app resumes a torrent it knows and then asks for the task's file. A torrent held only for its
  // metadata (parsed for an import, or a share stopped) is no download yet: asking for one of its files
  // makes it a download of that file, as an addTask with that file would.
  task.downloadRequested = true;
  task.recheckPending = true;
  task.selectedFileIndexes = {fileIndex};
  task.explicitSelection = true;
  auto &h = task.torrentHandle;
  h.unset_flags(lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download);
  if (task.sequentialDownload)
    h.set_flags(lt::torrent_flags::sequential_download);
  else
    h.unset_flags(lt::torrent_flags::sequential_download);
  // A move under way (the resume's) takes the download's way when it ends.
  if (task.movingStorage) return;
  if (task.storagePath != task.savePath) {
    parts_.storage.moveToDownloadPath(task);
    return;
  }
  const bool recheckWaits = parts_.storage.applySelectionHoldingFirstCheck(task);
  if (!task.pausedByUser && !recheckWaits) parts_.peers.resumeWithKnownPeers(task);
  if (!task.pausedByUser) task.status = task_status::kDownloading;
  parts_.magnets.addMissingTrackers(task);
  parts_.status.announceNow(task);
}

EngineReply TaskCommands::handleResumeTask(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  const std::string downloadPath = engine_args::argString(args, "downloadPath");
  if (!downloadPath.empty()) {
    if (auto err = engine_paths::createFolderTree(downloadPath); !err.empty()) {
      return EngineReply::error(kErrNativeFailure, texts::kCannotCreateFolder + err);
    }
    task->savePath = downloadPath;
  }
  task->pausedByUser = false;
  clearTaskError(*task);
  if (task->hasMetadata && task->storagePath != task->savePath) {
    // A failed word must not survive into the move; the move sets "queued" itself.
    parts_.storage.moveToDownloadPath(*task);
  } else {
    auto &h = task->torrentHandle;
    if (h.is_valid()) {
      // A first recheck still waiting resumes the torrent itself once it has been asked for.
      if (!task->recheckAfterPriorities) parts_.peers.resumeWithKnownPeers(*task);
      if (!task->sharing) h.unset_flags(lt::torrent_flags::upload_mode);
    }
    task->status = task->hasMetadata ? task_status::kDownloading : task_status::kParsing;
    // Only a download has a selection to apply: on a torrent held for its metadata an empty selection
    // would mean every file and fetch the whole torrent.
    if (task->hasMetadata && task->downloadRequested) parts_.magnets.applySelection(*task);
    parts_.magnets.addMissingTrackers(*task);
    parts_.status.announceNow(*task);
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvResumed, true);
  }
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

EngineReply TaskCommands::handlePauseTask(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (task->torrentHandle.is_valid()) {
    parts_.peers.rememberConnectedPeers(*task);
    task->torrentHandle.pause();
  }
  task->pausedByUser = true;
  if (!task->movingStorage) task->status = task_status::kPaused;
  parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvPaused, true);
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

EngineReply TaskCommands::handleRecheckTask(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
  task->torrentHandle.force_recheck();
  task->status = task_status::kVerifying;
  parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvRechecking, true);
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

EngineReply TaskCommands::handleRemoveTask(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::success();
  const bool deleteFiles = engine_args::argBool(args, "deleteFiles", false);
  if (task->torrentHandle.is_valid() && core_.session) {
    core_.session->remove_torrent(task->torrentHandle, deleteFiles ? lt::session::delete_files : lt::remove_flags_t{});
  }
  parts_.streaming.endStreamsOf(task->id);
  core_.tasks.erase(task->id);
  return EngineReply::success();
}

EngineReply TaskCommands::handleGetTaskSnapshot(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::success(EngineMap{});
  parts_.status.refreshFileProgress(*task);
  return EngineReply::success(StatusReporter::snapshotMap(*task));
}

EngineReply TaskCommands::handleEngineStatus(const EngineMap &) { return engineStatus(); }

EngineReply TaskCommands::engineStatus() const {
  return EngineReply::success(EngineMap{
      {"initialized", true},
      {"message", "engine initialized"},
      {"platform", engine_tasks_detail::kPlatformWord},
      {"engineVersion", std::string(lt::version())},
      {"backend", "libtorrent"},
      {"capabilities", EngineList{"session", "magnet", "metadata", "files", "download", "priority", "piece", "seed"}},
  });
}

}  // namespace ovra
