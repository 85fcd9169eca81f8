#include <algorithm>
#include <climits>
#include <filesystem>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

bool Task::isSelected(int32_t fileIndex) const {
  if (selectedFileIndexes.empty()) return !explicitSelection;
  return std::find(selectedFileIndexes.begin(), selectedFileIndexes.end(), fileIndex) != selectedFileIndexes.end();
}

int64_t Task::doneBytes(int32_t fileIndex) const {
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= fileProgress.size()) return 0;
  return fileProgress[static_cast<std::size_t>(fileIndex)];
}

int64_t Task::fileDoneBytes(const TaskFile &file) const {
  // The library's byte-precise progress can count a piece twice while its hash passes and its blocks
  // are still being written; no file holds more than its size, nor less than nothing.
  return std::clamp<int64_t>(doneBytes(file.fileIndex), 0, std::max<int64_t>(file.size, 0));
}

int64_t StatusReporter::selectedDownloadedBytes(const Task &task) {
  int64_t sum = 0;
  for (const auto &f : task.files) {
    if (task.isSelected(f.fileIndex)) sum += task.fileDoneBytes(f);
  }
  return sum;
}

int64_t StatusReporter::selectedTotalBytes(const Task &task) {
  int64_t sum = 0;
  for (const auto &f : task.files) {
    if (task.isSelected(f.fileIndex)) sum += f.size;
  }
  return sum;
}

void StatusReporter::refreshFileProgress(Task &task) {
  if (!task.hasMetadata || !task.torrentHandle.is_valid()) return;
  try {
    std::vector<std::int64_t> progress;
    task.torrentHandle.file_progress(progress);
    task.fileProgress.assign(progress.begin(), progress.end());
  } catch (const std::exception &) {
    // The last known progress is still the best answer.
  }
}

void StatusReporter::announceNow(Task &task) {
  if (!task.torrentHandle.is_valid()) return;
  try {
    task.torrentHandle.force_reannounce(0, -1);
    task.torrentHandle.force_dht_announce();
  } catch (const std::exception &) {
    // Announcing is a nudge; a torrent that cannot announce right now simply waits for its next turn.
  }
}

void StatusReporter::tick() {
  if (!core_.session) return;
  const int64_t now = core_.nowMs();
  if (now - core_.lastDhtStatsMs > 9999) {
    core_.lastDhtStatsMs = now;
    core_.session->post_dht_stats();
  }
  // Copy the list: a failing task may be looked up again, but the map itself does not change here.
  std::vector<std::shared_ptr<Task>> tasks;
  tasks.reserve(core_.tasks.size());
  for (auto &[id, task] : core_.tasks) tasks.push_back(task);
  for (auto &task : tasks) {
    try {
      tickTask(*task, now);
    } catch (const std::exception &e) {
      core_.log("task check failed for " + task->id + ": " + e.what());
    }
  }
}

void StatusReporter::tickTask(Task &task, int64_t now) {
  auto &h = task.torrentHandle;
  if (!h.is_valid()) {
    if (task.downloadRequested || task.sharing) failTask(task, kErrNativeFailure, {});
    return;
  }
  lt::torrent_status st = h.status();
  // The error can show here before its alert is handled: answer it the same way.
  if (st.errc && task.status != task_status::kFailed && parts_.storage.recheckAfterHashDisagreement(task, st.errc))
    st = h.status();
  if (!task.hasMetadata && st.has_metadata) parts_.magnets.onMetadataReceived(task);

  // A storage move whose end alert never came: the library has settled on the new folder, so finish
  // the move here rather than leave the task "queued" forever. The grace lets the alert win normally.
  if (task.movingStorage && !st.moving_storage && now - task.moveStartedMs >= 1000) {
    namespace fs = std::filesystem;
    const auto settled = engine_paths::toFsPath(st.save_path).lexically_normal();
    const auto wanted = engine_paths::toFsPath(task.savePath).lexically_normal();
    if (settled == wanted) {
      core_.log("storage move finished without its alert: " + task.id);
      parts_.storage.onStorageMoved(task, task.savePath);
      st = h.status();
    }
  }

  // The confirmation of the priorities normally starts the recheck; one that had to wait for the
  // library's own check is asked for here, and none waits for the confirmation forever.
  if (task.recheckAfterPriorities) {
    if (!task.prioritiesConfirmed && now - task.recheckRequestedMs >= 2000) {
      core_.log("priorities of " + task.id + " unconfirmed after 2 s; rechecking anyway");
      task.prioritiesConfirmed = true;
    }
    if (task.prioritiesConfirmed) parts_.storage.runDeferredRecheck(task);
  }

  parts_.storage.recheckWhenHeldFinished(task, st, now);
  refreshFileProgress(task);
  const std::string before = task.status;
  task.activePeers = st.num_peers;
  task.activeSeeds = st.num_seeds;
  // A paused torrent moves no data; the library's total rates still count the handshakes of peers it
  // turns away, which would show a paused task as receiving.
  const bool libraryPaused = static_cast<bool>(st.flags & lt::torrent_flags::paused);
  task.downloadRate = libraryPaused ? 0 : st.download_rate;
  task.uploadRate = libraryPaused ? 0 : st.upload_rate;
  task.dhtNodes = core_.dhtNodes;
  task.status = statusWordFor(task, st);

  // Who serves the task is noted while it is served (every check while the metadata is fetched, which
  // is quick; each second while downloading): the library lets seeds go the moment the torrent
  // finishes, its metadata-only phase included, before the engine could ask.
  const bool fetching = task.hasMetadata ? task.status == task_status::kDownloading : !task.pausedByUser;
  if (fetching && now - task.lastPeerRecordMs >= (task.hasMetadata ? 1000 : 0))
    parts_.peers.rememberConnectedPeers(task);
  parts_.peers.redialWhileStarved(task, st, now);

  const bool selectionChanged = task.selectionChanged;
  task.selectionChanged = false;
  if (task.status != before) core_.log("task " + task.id + ": " + before + " -> " + task.status);
  if (task.status != before || selectionChanged) emitEvent(torrent_event::kTaskStateChanged, task, nullptr, true);
  if (task.status == task_status::kCompleted && !task.completedNotified) {
    task.completedNotified = true;
    emitEvent(torrent_event::kTaskCompleted, task, texts::kEvCompleted, true);
  }
  if (task.status == task_status::kDownloading || task.status == task_status::kVerifying) {
    // Throttled on the time the event is stamped with: the check's own time is older by the library
    // calls above, which on a busy machine would let two events come less than a second apart.
    const int64_t stamp = core_.nowMs();
    if (stamp - task.lastProgressEventMs >= 1000) {
      task.lastProgressEventMs = stamp;
      emitEvent(torrent_event::kTaskProgress, task, nullptr, true);
    }
  }
}

std::string StatusReporter::statusWordFor(Task &task, const lt::torrent_status &st) const {
  if (task.movingStorage) return task.pausedByUser ? task_status::kPaused : task_status::kQueued;
  if (task.status == task_status::kFailed) return task_status::kFailed;
  // Held paused until its first recheck is asked for: that is a check about to run, not a user's pause.
  if (task.recheckAfterPriorities) return task.pausedByUser ? task_status::kPaused : task_status::kVerifying;
  if (st.errc) {
    task.errorCode = kErrTaskFailed;
    task.errorMessage = st.errc.message();
    if (task.status != task_status::kFailed)
      core_.log("task " + task.id + " stopped by the library: " + task.errorMessage);
    return task_status::kFailed;
  }
  if (st.flags & lt::torrent_flags::paused) return task_status::kPaused;
  if (st.state == lt::torrent_status::checking_files || st.state == lt::torrent_status::checking_resume_data)
    return task_status::kVerifying;
  if (!task.hasMetadata || !st.has_metadata) return task_status::kParsing;
  if (!task.downloadRequested) return task_status::kWaiting;
  bool anySelected = false;
  bool allDone = true;
  for (const auto &f : task.files) {
    if (!task.isSelected(f.fileIndex)) continue;
    anySelected = true;
    if (task.doneBytes(f.fileIndex) < f.size) allDone = false;
  }
  if (!task.files.empty() && anySelected && allDone) return task_status::kCompleted;
  if (st.state == lt::torrent_status::downloading) return task_status::kDownloading;
  return task_status::kQueued;
}

void StatusReporter::failTask(Task &task, const std::string &code, const std::string &message) {
  if (!message.empty()) task.errorMessage = message;
  if (task.status == task_status::kFailed && task.errorCode == code) return;
  task.status = task_status::kFailed;
  task.errorCode = code;
  core_.log("task " + task.id + " failed (" + code + "): " + task.errorMessage);
  emitEvent(torrent_event::kTaskFailed, task,
            task.errorMessage.empty() ? std::string(texts::kTaskFailedDefault) : task.errorMessage, true);
}

void StatusReporter::emitEvent(const std::string &type, Task &task, const std::string *message, bool withSnapshot) {
  if (!core_.eventCallback) return;
  EngineMap event{
      {"type", type},
      {"occurredAt", core_.nowMs()},
      {"taskId", task.id},
      {"message", message ? EngineValue(*message) : EngineValue()},
  };
  if (withSnapshot) event["snapshot"] = snapshotMap(task);
  core_.eventCallback(std::move(event));
}

EngineMap StatusReporter::snapshotMap(const Task &task) {
  const int64_t done = selectedDownloadedBytes(task);
  const int64_t total = selectedTotalBytes(task);
  double progress = total < 1 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
  if (task.status == task_status::kCompleted) progress = 1.0;
  progress = std::clamp(progress, 0.0, 1.0);

  const EngineValue eta = etaSeconds(total - done, task.downloadRate);
  EngineList files;
  for (const auto &f : task.files) {
    const bool selected = task.isSelected(f.fileIndex);
    const int64_t fileDone = task.fileDoneBytes(f);
    int32_t priority = selected ? 4 : 0;
    if (auto it = task.filePriorities.find(f.fileIndex); it != task.filePriorities.end()) priority = it->second;
    // A path that would leave the task's folder is never offered as a local file.
    std::string localPath;
    if (selected && fileDone > 0) localPath = engine_paths::containedJoin(task.savePath, f.path);
    files.push_back(EngineMap{
        {"fileIndex", f.fileIndex},
        {"path", f.path},
        {"name", f.name},
        {"size", f.size},
        {"downloadedBytes", fileDone},
        {"selected", selected},
        {"completed", fileDone >= f.size},
        {"priority", priority},
        {"localPath", localPath},
    });
  }
  return EngineMap{
      {"taskId", task.id},
      {"infoHash", task.infoHash},
      {"name", task.name},
      {"status", task.status},
      {"progress", progress},
      {"downloadedBytes", done},
      {"totalBytes", total > 0 ? total : task.totalSize},
      {"speed", task.downloadRate},
      {"uploadSpeed", task.uploadRate},
      {"activePeers", task.activePeers},
      {"activeSeeds", task.activeSeeds},
      {"dhtNodes", task.dhtNodes},
      {"resumed", false},
      {"errorCode", task.errorCode.empty() ? EngineValue() : EngineValue(task.errorCode)},
      {"errorMessage", task.errorMessage.empty() ? EngineValue() : EngineValue(task.errorMessage)},
      {"pieceLength", task.pieceLength},
      {"pieceCount", task.pieceCount},
      {"etaSeconds", eta},
      {"files", std::move(files)},
  };
}

EngineValue StatusReporter::etaSeconds(int64_t remainingBytes, int64_t bytesPerSecond) {
  if (bytesPerSecond <= 0 || remainingBytes <= 0) return {};
  return static_cast<int32_t>(std::min<int64_t>(remainingBytes / bytesPerSecond, INT32_MAX));
}

EngineMap StatusReporter::taskStatusReply(const Task &task) {
  // Filled entry by entry: GCC 12 warns falsely about variants built from an initializer list here.
  EngineMap m;
  m.emplace("taskId", task.id);
  m.emplace("infoHash", task.infoHash);
  m.emplace("status", task.status);
  return m;
}

}  // namespace ovra
