#include <algorithm>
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

// Applies the selection; on a task's first selection as a download it also holds the torrent paused
// until the library confirmed the new priorities, which then runs the first recheck and resumes it.
// True when the torrent is held that way: the caller must not resume it.
//
// Why hold: a torrent that downloads while that recheck starts has its fresh pieces hashed half-written
// (on a hybrid torrent the v1 and v2 verdicts then disagree and the library stops it), and one resumed
// before its priorities arrive still counts as finished and dials none of the seeds it just let go.
bool TaskStorage::applySelectionHoldingFirstCheck(Task &task) {
  if (task.recheckPending) {
    task.torrentHandle.pause();
    task.dataBeforeFirstSelection = anyFileOnDisk(task);
  }
  parts_.magnets.applySelection(task);
  return consumeRecheckPending(task);
}

bool TaskStorage::consumeRecheckPending(Task &task) {
  if (!task.recheckPending) return false;
  task.recheckPending = false;
  task.recheckAfterPriorities = true;
  task.prioritiesConfirmed = false;
  task.recheckRequestedMs = core_.nowMs();
  return true;
}

void TaskStorage::runDeferredRecheck(Task &task) {
  if (!task.recheckAfterPriorities) return;
  auto &h = task.torrentHandle;
  if (!h.is_valid()) {
    task.recheckAfterPriorities = false;
    return;
  }
  // The library ignores a recheck asked for while it still checks the storage on its own (the check it
  // makes once the metadata is in can outlast the move on a busy disk); the data would then never be
  // found. The periodic check asks again once that check is over.
  if (task.dataBeforeFirstSelection) {
    const auto state = h.status({}).state;
    if (state == lt::torrent_status::checking_resume_data || state == lt::torrent_status::checking_files) return;
  }
  task.recheckAfterPriorities = false;
  // The check is queued before the resume, so the torrent checks first and downloads afterwards.
  if (task.dataBeforeFirstSelection) {
    core_.log("recheck " + task.id);
    h.force_recheck();
  } else {
    core_.log("nothing of " + task.id + " was on disk before its selection; no recheck needed");
  }
  if (!task.pausedByUser && !task.movingStorage) parts_.peers.resumeWithKnownPeers(task);
}

bool TaskStorage::anyFileOnDisk(const Task &task) const {
  for (const auto &f : task.files) {
    const std::string onDisk = engine_paths::containedJoin(task.storagePath, f.path);
    std::error_code ec;
    if (onDisk.empty()) continue;
    // A file that cannot be looked at may hold data: check rather than guess.
    if (std::filesystem::exists(engine_paths::toFsPath(onDisk), ec) || ec) return true;
  }
  return false;
}

bool TaskStorage::recheckAfterHashDisagreement(Task &task, const lt::error_code &error) {
  // The library stops a hybrid torrent whose v1 and v2 verdicts on a piece disagree and leaves it to
  // the client to check the data again. libtorrent 2.0.8 does so now and then with sound data on a
  // torrent fetched by magnet (a bare library session downloading from a plain seeder shows it too),
  // so the engine rechecks a few times before it believes the torrent is really broken.
  constexpr int32_t kMaxRechecks = 3;
  if (error != lt::errors::torrent_inconsistent_hashes || task.hashDisagreementRechecks >= kMaxRechecks) return false;
  auto &h = task.torrentHandle;
  if (!h.is_valid()) return false;
  // The alert and the periodic check both see the error; the first one answers it.
  if (h.status({}).errc != error) return true;
  ++task.hashDisagreementRechecks;
  core_.log("task " + task.id + ": v1 and v2 hashes disagree, rechecking (" +
            std::to_string(task.hashDisagreementRechecks) + ")");
  h.clear_error();
  h.force_recheck();
  if (!task.pausedByUser && !task.movingStorage) h.resume();
  if (task.status == task_status::kFailed) task.status = task_status::kVerifying;
  task.errorCode.clear();
  task.errorMessage.clear();
  return true;
}

// libtorrent 2.0.8 can be left calling a torrent finished while a file it has been told to fetch still
// lacks data: after a quick run of priority changes (a download started for two files, then one of them
// paused; each change is a job of its disk thread, and they can end in either order) it holds the torrent
// finished with the right file and piece priorities, and never asks for the missing pieces: the task would
// wait for ever. A check of the data recounts what the torrent has and wants and gets it going again. Once
// the state has lasted a few seconds, with no priority change still landing, the torrent is rechecked, at
// most every 30 s.
void TaskStorage::recheckWhenHeldFinished(Task &task, const lt::torrent_status &st, int64_t now) {
  const bool held = st.state == lt::torrent_status::finished && task.hasMetadata && task.downloadRequested &&
                    !task.sharing && !task.pausedByUser && !task.movingStorage && !task.recheckAfterPriorities &&
                    task.status != task_status::kFailed && !(st.flags & lt::torrent_flags::paused) &&
                    std::any_of(task.files.begin(), task.files.end(), [&](const TaskFile &f) {
                      return task.isSelected(f.fileIndex) && task.doneBytes(f.fileIndex) < f.size;
                    });
  if (!held) {
    task.heldFinishedSinceMs = 0;
    return;
  }
  if (task.heldFinishedSinceMs == 0) task.heldFinishedSinceMs = now;
  if (now - task.heldFinishedSinceMs < 3000 || now - task.prioritiesSentMs < 3000) return;
  if (task.heldFinishedRecheckMs != 0 && now - task.heldFinishedRecheckMs < 30000) return;
  task.heldFinishedRecheckMs = now;
  task.heldFinishedSinceMs = 0;
  core_.log("task " + task.id + " held finished with a chosen file incomplete; rechecking");
  task.torrentHandle.force_recheck();
  parts_.peers.resumeWithKnownPeers(task);
}

void TaskStorage::moveToDownloadPath(Task &task) {
  if (task.movingStorage || !task.hasMetadata || task.savePath.empty() || task.storagePath == task.savePath) return;
  if (!task.torrentHandle.is_valid()) {
    parts_.status.failTask(task, kErrNativeFailure, texts::kTaskNotInSession);
    return;
  }
  task.movingStorage = true;
  task.moveStartedMs = core_.nowMs();
  task.status = task_status::kQueued;
  parts_.peers.rememberConnectedPeers(task);
  task.torrentHandle.pause();
  if (startStorageMove(task)) {
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvMoving, true);
  } else {
    task.movingStorage = false;
    parts_.status.failTask(task, kErrNativeFailure, task.errorMessage);
  }
}

bool TaskStorage::startStorageMove(Task &task) {
  if (!task.torrentHandle.is_valid() || task.savePath.empty()) return false;
  if (auto err = engine_paths::createFolderTree(task.savePath); !err.empty()) {
    task.errorMessage = texts::kCannotCreateFolder + err;
    return false;
  }
  try {
    task.torrentHandle.move_storage(task.savePath, lt::move_flags_t::always_replace_files);
  } catch (const std::exception &e) {
    task.errorMessage = e.what();
    return false;
  }
  return true;
}

void TaskStorage::onStorageMoved(Task &task, const std::string &path) {
  core_.log("storage of " + task.id + " now in " + path);
  task.movingStorage = false;
  task.storagePath = path.empty() ? task.savePath : path;
  parts_.streaming.onStreamStorageMoved(task);
  auto &h = task.torrentHandle;
  if (!h.is_valid()) return;
  if (task.downloadRequested) {
    h.unset_flags(lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download);
    if (task.sequentialDownload)
      h.set_flags(lt::torrent_flags::sequential_download);
    else
      h.unset_flags(lt::torrent_flags::sequential_download);
    // The move left the torrent paused; with a first recheck to come it stays so until that is asked for.
    const bool recheckWaits = applySelectionHoldingFirstCheck(task);
    if (!task.pausedByUser && !recheckWaits) parts_.peers.resumeWithKnownPeers(task);
    task.status = task.pausedByUser ? task_status::kPaused : task_status::kDownloading;
    parts_.status.announceNow(task);
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvDownloadFolderReady, true);
  } else if (task.sharing) {
    h.set_flags(lt::torrent_flags::upload_mode);
    h.unset_flags(lt::torrent_flags::default_dont_download);
    parts_.magnets.applySelection(task);
    if (!task.pausedByUser) h.resume();
    task.status = task.pausedByUser ? task_status::kPaused : task_status::kWaiting;
    parts_.status.announceNow(task);
    parts_.status.emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvShareFolderReady, true);
  } else if (!task.pausedByUser) {
    // A torrent held only for its metadata, moved by a resume: the move paused it and nothing else
    // would resume it. It wants no file (default dont-download), so it fetches nothing until a file
    // is asked for.
    h.resume();
  }
}

}  // namespace ovra
