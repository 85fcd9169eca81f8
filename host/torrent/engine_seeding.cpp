/*
 * Starts and stops sharing a torrent's files from a folder on disk. Seeding checks the request,
 * finds the magnet's task or creates it, and switches it from downloading to sharing. It then
 * either starts a storage move or resumes and announces straight away. Unseeding pauses the
 * torrent but keeps the task, so a later seed call finds it again.
 */
#include <filesystem>
#include <system_error>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

EngineReply TaskCommands::handleSeedTask(const EngineMap &args) {
  const std::string magnet = engine_args::argString(args, "magnet");
  const std::string downloadPath = engine_args::argString(args, "downloadPath");
  if (magnet.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingMagnet);
  if (downloadPath.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingDownloadPath);
  const auto selection = engine_args::argIntList(args, "selectedFileIndexes");
  if (selection.empty()) return EngineReply::error(kErrInvalidArgument, texts::kShareNeedsFile);
  std::error_code ec;
  if (!std::filesystem::is_directory(engine_paths::toFsPath(downloadPath), ec) || ec) {
    return EngineReply::error(kErrInvalidArgument, texts::kShareFolderMissing);
  }

  lt::add_torrent_params params;
  std::string id;
  // Run for the id, which decides whether a task already exists; a link that cannot be parsed ends
  // here, before any task is touched.
  if (auto parsed = parts_.magnets.parseMagnetId(magnet, params, id); !parsed.ok) return parsed;

  auto task = core_.findTask(id);
  if (!task) {
    auto added = parts_.magnets.addMagnetTask(magnet, 40000, true, downloadPath);
    if (!added.ok) return added;
    // The reply does not hand over the task itself, so it is looked up again under the parsed id.
    task = core_.findTask(id);
    if (!task) return EngineReply::error(kErrNativeFailure, texts::kShareCreateFailed);
  } else {
    clearTaskError(*task);
  }

  task->downloadRequested = false;
  // Besides marking the state, this keeps handleSetFilePriority from turning the task into a
  // download when a file's priority is raised.
  task->sharing = true;
  task->recheckPending = false;
  task->pausedByUser = false;
  task->savePath = downloadPath;
  task->selectedFileIndexes = selection;
  task->explicitSelection = true;

  auto &h = task->torrentHandle;
  if (h.is_valid()) {
    // default_dont_download would give files priority 0 by default. upload_mode then keeps the
    // torrent from requesting pieces while it still serves those it has.
    h.unset_flags(lt::torrent_flags::default_dont_download);
    h.set_flags(lt::torrent_flags::upload_mode);
  }
  // With metadata known and the data in another folder, the move comes first, and the resume,
  // announce and event below are skipped. Without metadata there are no files to move yet.
  if (task->hasMetadata && task->storagePath != task->savePath) {
    parts_.storage.moveToDownloadPath(*task);
  } else {
    if (h.is_valid()) h.resume();
    if (task->hasMetadata) parts_.magnets.applySelection(*task);
    // Until metadata arrives the task counts as parsing, with its selection already stored above.
    task->status = task->hasMetadata ? task_status::kWaiting : task_status::kParsing;
    parts_.magnets.addMissingTrackers(*task);
    parts_.status.announceNow(*task);
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvSeeding, true);
  }
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

EngineReply TaskCommands::handleUnseedTask(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  // An unknown task counts as success, so repeating the call does no harm.
  if (!task) return EngineReply::success();
  task->sharing = false;
  if (task->torrentHandle.is_valid()) task->torrentHandle.pause();
  // Marks the pause as wanted, so redialWhileStarved and handleReannounce do not dial peers for
  // this task.
  task->pausedByUser = true;
  parts_.status.emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvUnseeded, false);
  return EngineReply::success();
}

}  // namespace ovra
