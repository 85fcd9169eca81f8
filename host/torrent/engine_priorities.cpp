/*
 * Applies priority, rate, transport and discovery changes to the library and to the engine's own
 * record of them. The handlers for a single task look it up and check their arguments before
 * changing anything, so their error replies leave it as it was. File priorities do more than set a
 * number: they also keep the task's selection in step and can turn an idle task into a download.
 * The remaining handlers act on the whole session, and peer discovery then goes through every
 * task. Where a task may want data at once, its known peers are dialled again.
 */
#include <algorithm>
#include <climits>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_priorities_detail {
// Clamps before narrowing to 8 bits, where 300 would otherwise wrap to 44; here it becomes 7, the
// library's highest priority. Negative values become 0, which means do not download.
lt::download_priority_t toLibraryPriority(int64_t p) {
  return lt::download_priority_t(static_cast<std::uint8_t>(std::clamp<int64_t>(p, 0, 7)));
}

// Rates travel as 32-bit numbers; a larger value is as good as unlimited, a smaller one than 1 is unlimited.
int toRateLimit(int64_t v) {
  // The library reads 0 as no limit. So -1 and 0 both give 0, while 5000000000 is capped at
  // 2147483647 instead of being mangled by the cast.
  if (v < 1) return 0;
  return static_cast<int>(std::min<int64_t>(v, INT_MAX));
}
}  // namespace engine_priorities_detail

// Sends the priority to the library first, then either hands an idle task over to
// becomeDownloadOfFile or edits the list of selected files to match.
EngineReply TransferSettings::handleSetFilePriority(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (!task->hasMetadata) return EngineReply::error(kErrMetadataFailed, texts::kMetadataNotReady);
  if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
  // The index stays 64 bits wide until its range is checked: narrowed first, 4294967296 would pass
  // as file 0. The default of -1 makes a missing index fail the same check.
  const int64_t rawIndex = engine_args::argInt(args, "fileIndex", -1);
  const auto priority = static_cast<int32_t>(engine_args::argInt(args, "priority", 4));
  if (rawIndex < 0 || rawIndex >= task->fileCount) return EngineReply::error(kErrInvalidArgument, texts::kBadFileIndex);
  const auto fileIndex = static_cast<int32_t>(rawIndex);

  task->torrentHandle.file_priority(lt::file_index_t(fileIndex), engine_priorities_detail::toLibraryPriority(priority));
  // The library applies file priorities asynchronously and answers with a file_prio_alert, on
  // which pumpAlerts marks them confirmed.
  task->prioritiesSentMs = core_.nowMs();
  task->filePriorities[fileIndex] = priority;
  // A task that neither downloads nor shares becomes a download of this file. The early return
  // leaves the selection to becomeDownloadOfFile, so the steps below are for tasks already in use.
  if (priority > 0 && !task->downloadRequested && !task->sharing) {
    parts_.commands.becomeDownloadOfFile(*task, fileIndex);
    return EngineReply::success();
  }

  // An empty list without explicitSelection stands for all files, so it is written out before one
  // is taken away. With files 0, 1 and 2, setting file 1 to priority 0 gives 0, 1, 2 and then 0,
  // 2; without this step the list would stay empty.
  if (task->selectedFileIndexes.empty() && !task->explicitSelection) {
    for (const auto &f : task->files) task->selectedFileIndexes.push_back(f.fileIndex);
  }
  task->explicitSelection = true;
  auto &sel = task->selectedFileIndexes;
  const std::size_t selectedBefore = sel.size();
  if (priority == 0) {
    sel.erase(std::remove(sel.begin(), sel.end(), fileIndex), sel.end());
  } else if (priority > 0 && std::find(sel.begin(), sel.end(), fileIndex) == sel.end()) {
    sel.push_back(fileIndex);
  }
  // Comparing sizes is enough, because one call either adds or removes. Raising a selected file
  // from 4 to 7 changes no size and so does not count as a new selection.
  if (sel.size() != selectedBefore) task->selectionChanged = true;
  // A finished torrent keeps its connections, but a peer may have dropped it meanwhile; a file it wants
  // now must not wait out that peer's reconnect time.
  if (priority > 0 && task->downloadRequested && !task->pausedByUser && !task->movingStorage &&
      !task->recheckAfterPriorities) {
    parts_.peers.redialKnownPeers(*task);
  }
  return EngineReply::success();
}

// Nothing is recorded in the task here, and the next change of file priorities puts the piece back
// at its file's priority.
EngineReply TransferSettings::handleSetPiecePriority(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (!task->hasMetadata) return EngineReply::error(kErrMetadataFailed, texts::kMetadataNotReady);
  if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
  const int64_t pieceIndex = engine_args::argInt(args, "pieceIndex", -1);
  if (pieceIndex < 0 || pieceIndex >= task->pieceCount) {
    return EngineReply::error(kErrInvalidArgument, texts::kBadPieceIndex);
  }
  const auto priority = static_cast<int32_t>(engine_args::argInt(args, "priority", 4));
  task->torrentHandle.piece_priority(lt::piece_index_t(static_cast<int>(pieceIndex)),
                                     engine_priorities_detail::toLibraryPriority(priority));
  const std::string message = "片段 " + std::to_string(pieceIndex) + " 优先级已更新为 " + std::to_string(priority);
  parts_.status.emitEvent(torrent_event::kPiecePriorityApplied, *task, message, true);
  return EngineReply::success();
}

EngineReply TransferSettings::handleSetTransferLimits(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
  // A missing limit reads as 0 and lifts that limit, so a caller who wants to change one direction
  // must send both.
  const int64_t down = engine_args::argInt(args, "downloadLimitBytesPerSecond", 0);
  const int64_t up = engine_args::argInt(args, "uploadLimitBytesPerSecond", 0);
  task->torrentHandle.set_download_limit(engine_priorities_detail::toRateLimit(down));
  task->torrentHandle.set_upload_limit(engine_priorities_detail::toRateLimit(up));
  return EngineReply::success();
}

EngineReply TransferSettings::handleSetSessionUploadLimit(const EngineMap &args) {
  const int64_t limit = engine_args::argInt(args, "uploadLimitBytesPerSecond", 0);
  core_.applySessionSetting(lt::settings_pack::upload_rate_limit, engine_priorities_detail::toRateLimit(limit));
  return EngineReply::success();
}

EngineReply TransferSettings::handleSetPeerTransportUtp(const EngineMap &args) {
  const bool enabled = engine_args::argBool(args, "utpEnabled", true);
  // Both directions switch together, and TCP is left as it is. The session must already exist,
  // since it is used here directly.
  lt::settings_pack pack;
  pack.set_bool(lt::settings_pack::enable_incoming_utp, enabled);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, enabled);
  core_.session->apply_settings(std::move(pack));
  return EngineReply::success();
}

// Each argument is optional, and an absent one leaves its setting alone. A given extraTrackers
// replaces the whole list: items that are not text are skipped, and a value that is not a list
// empties it.
EngineReply TransferSettings::handleSetPeerDiscovery(const EngineMap &args) {
  if (auto it = args.find("extraTrackers"); it != args.end()) {
    std::vector<std::string> list;
    if (const auto *items = it->second.getIf<EngineList>()) {
      for (const auto &item : *items) {
        if (const auto *s = item.getIf<std::string>()) list.push_back(*s);
      }
    }
    core_.extraTrackers = std::move(list);
  }
  if (args.count("outgoingEncryption")) {
    const std::string value = engine_args::argString(args, "outgoingEncryption");
    if (value != "forced" && value != "enabled") {
      return EngineReply::error(kErrInvalidArgument, texts::kBadEncryption);
    }
    // Kept in core_ as well as sent to the library, because ensureSession reads it when it builds
    // a session. "enabled" still allows unencrypted outgoing connections, "forced" does not.
    core_.outgoingEncryption = value;
    core_.applySessionSetting(lt::settings_pack::out_enc_policy, value == "enabled"
                                                                     ? int(lt::settings_pack::pe_enabled)
                                                                     : int(lt::settings_pack::pe_forced));
  }
  for (auto &[id, task] : core_.tasks) {
    // Trackers are added before the announce so that it can reach the new ones too. This runs for
    // every task, even when only the encryption changed.
    parts_.magnets.addMissingTrackers(*task);
    parts_.status.announceNow(*task);
  }
  return EngineReply::success();
}

// Announces the task at once and replies with its status, read after the announce and any redial
// have been requested.
EngineReply TransferSettings::handleReannounce(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  parts_.magnets.addMissingTrackers(*task);
  parts_.status.announceNow(*task);
  // On a swarm without trackers or DHT (a link's own peers, a local seeder) announcing finds nobody:
  // the peers the task has reached before are the only ones there are, so a task that wants data is
  // put in touch with them again too. The call is how the app nudges a stalled download.
  if (task->downloadRequested && !task->pausedByUser && !task->movingStorage && !task->recheckAfterPriorities &&
      task->status != task_status::kFailed) {
    parts_.peers.redialKnownPeers(*task);
  }
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

}  // namespace ovra
