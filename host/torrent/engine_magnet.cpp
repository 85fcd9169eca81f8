/*
 * Turns magnet links into torrent tasks and carries each one from the bare link to a known file
 * list. Adding a link parses it to an id, reuses the live task under that id or adds a torrent to
 * the session, and records the task in the shared core. When the metadata arrives, the task's file
 * table is filled, and a download or share goes on to transfer while a task that only wanted
 * metadata has its files switched off. Callers waiting for metadata sit in a list in the core,
 * answered by a repeated check or all at once on shutdown. Tasks and waits are used without a
 * lock, so this must run on the engine's worker thread.
 */
#include <algorithm>
#include <set>

#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

// The list is built on the first call and lives until the program ends, so callers may hold the
// reference. Its order is the order in which the trackers are added to a torrent.
const std::vector<std::string> &MetadataIntake::builtInTrackers() {
  // 23 UDP trackers, then web trackers: four over TLS, three plain, one over TLS.
  static const std::vector<std::string> list = {
      "udp://tracker.opentrackr.org:1337/announce",
      "udp://open.demonii.com:1337/announce",
      "udp://open.stealth.si:80/announce",
      "udp://tracker.torrent.eu.org:451/announce",
      "udp://exodus.desync.com:6969/announce",
      "udp://tracker.moeking.me:6969/announce",
      "udp://explodie.org:6969/announce",
      "udp://tracker1.bt.moack.co.kr:80/announce",
      "udp://tracker.tiny-vps.com:6969/announce",
      "udp://tracker.theoks.net:6969/announce",
      "udp://tracker.qu.ax:6969/announce",
      "udp://tracker.dump.cl:6969/announce",
      "udp://tracker.bittor.pw:1337/announce",
      "udp://tracker-udp.gbitt.info:80/announce",
      "udp://retracker01-msk-virt.corbina.net:80/announce",
      "udp://p4p.arenabg.com:1337/announce",
      "udp://opentracker.io:6969/announce",
      "udp://open.free-tracker.ga:6969/announce",
      "udp://new-line.net:6969/announce",
      "udp://isk.richardsw.club:6969/announce",
      "udp://bt1.archive.org:6969/announce",
      "udp://bt2.archive.org:6969/announce",
      "udp://tracker.openbittorrent.com:6969/announce",
      "https://tracker.tamersunion.org:443/announce",
      "https://tracker.gbitt.info:443/announce",
      "https://tracker.loligirl.cn:443/announce",
      "https://tracker.lilithraws.org:443/announce",
      "http://tracker.gbitt.info:80/announce",
      "http://tracker.files.fm:6969/announce",
      "http://open.acgnxtracker.com:80/announce",
      "https://tracker.renfei.net:443/announce",
  };
  return list;
}

// Starts a metadata-only task: no share, no folder and no first selection, so addMagnetTask uses
// the metadata directory and marks the files as not wanted.
EngineReply MetadataIntake::handleAddMagnet(const EngineMap &args) {
  const std::string magnet = engine_args::argString(args, "magnet");
  if (magnet.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingMagnet);
  const int64_t budget = engine_args::argInt(args, "metadataBudgetMs", 40000);
  return addMagnetTask(magnet, budget, false, {});
}

// Only parses; the session and the task list stay untouched. The id comes from the info hashes,
// not the link text, so two links that differ in name or trackers but carry the same hashes give
// the same task key. params is overwritten even when an error is returned.
EngineReply MetadataIntake::parseMagnetId(const std::string &magnet, lt::add_torrent_params &params,
                                          std::string &id) const {
  lt::error_code ec;
  params = lt::parse_magnet_uri(magnet, ec);
  if (ec) return EngineReply::error(kErrMetadataFailed, texts::kMagnetInvalid + ec.message());
  id = infoHashText(params.info_hashes);
  if (id.empty()) return EngineReply::error(kErrMetadataFailed, texts::kMagnetNoHash);
  return EngineReply::success();
}

// Builds a priority list by file index before the file count is known, just long enough for the
// highest index named. Selection {2} with priorities {0:7, 2:6} gives {0,0,6} and nothing past it;
// no selection with {1:0} gives {4,0} and everything past it wanted.
MetadataIntake::FirstSelection MetadataIntake::firstSelectionOf(const EngineMap &args) {
  // The same reading as applySelection: no list means every file, the map's priorities apply to the
  // chosen files. Indexes past any real torrent's file count are left to the selection applied once
  // the metadata is in.
  constexpr int32_t kMaxIndex = 1 << 20;
  const auto selection = engine_args::argIntList(args, "selectedFileIndexes");
  const auto priorities = engine_args::argPriorityMap(args, "filePriorities");
  FirstSelection first;
  first.othersWanted = selection.empty();
  int32_t last = -1;
  for (int32_t i : selection) {
    if (i >= 0 && i < kMaxIndex) last = std::max(last, i);
  }
  for (const auto &entry : priorities) {
    if (entry.first < kMaxIndex) last = std::max(last, entry.first);
  }
  // With no usable index last stays -1 and the list is empty, so othersWanted alone decides for
  // every file.
  first.priorities.assign(static_cast<std::size_t>(last + 1), first.othersWanted ? 4 : 0);
  for (int32_t i : selection) {
    if (i >= 0 && i < kMaxIndex) first.priorities[static_cast<std::size_t>(i)] = 4;
  }
  for (const auto &[index, priority] : priorities) {
    if (index >= kMaxIndex) continue;
    auto &slot = first.priorities[static_cast<std::size_t>(index)];
    // A priority adjusts a wanted file but never selects one: an entry for an unselected file
    // finds slot 0 and is dropped. A selected file given priority 0 does end up at 0.
    if (first.othersWanted || slot > 0) slot = static_cast<std::uint8_t>(std::clamp(priority, 0, 7));
  }
  return first;
}

// Adds the torrent in one of three modes: share (upload only), download with a first selection, or
// metadata only. first is read only when share is false. The task is recorded after the library
// has accepted the torrent, so an error return leaves no half-made task behind.
EngineReply MetadataIntake::addMagnetTask(const std::string &magnet, int64_t /*budgetMs: no host-side limit*/,
                                          bool share, const std::string &folder, const FirstSelection *first) {
  lt::add_torrent_params params;
  std::string id;
  if (auto parsed = parseMagnetId(magnet, params, id); !parsed.ok) return parsed;

  // A live task is reused as it is: folder and first are ignored, and share can switch sharing on
  // but not off. A task whose handle is no longer valid falls through and is replaced under the
  // same id.
  if (auto it = core_.tasks.find(id); it != core_.tasks.end() && it->second->torrentHandle.is_valid()) {
    Task &known = *it->second;
    if (share) known.sharing = true;
    // The same torrent given again with peers of its own: they are as good as those of the first link.
    for (const auto &peer : params.peers) {
      parts_.peers.rememberPeer(known, peer);
      known.torrentHandle.connect_peer(peer);
    }
    parts_.peers.storeKnownPeers(known);
    return EngineReply::success(StatusReporter::taskStatusReply(known));
  }

  const std::string saveFolder = folder.empty() ? core_.metadataDirectory : folder;
  params.save_path = saveFolder;
  // An auto-managed torrent is started and stopped by the library's own queue, which would compete
  // with the engine's pause and resume.
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  if (share) {
    params.flags |= lt::torrent_flags::upload_mode;
    params.flags &= ~lt::torrent_flags::default_dont_download;
  } else if (first) {
    params.flags &= ~lt::torrent_flags::upload_mode;
    // The priority list covers only the indexes it reaches; this flag decides for the files past
    // its end.
    if (first->othersWanted)
      params.flags &= ~lt::torrent_flags::default_dont_download;
    else
      params.flags |= lt::torrent_flags::default_dont_download;
    for (std::uint8_t p : first->priorities) params.file_priorities.push_back(lt::download_priority_t(p));
  } else {
    // Without this flag the library would start downloading every file as soon as the metadata is
    // in, before anyone has chosen.
    params.flags |= lt::torrent_flags::default_dont_download;
    params.flags &= ~lt::torrent_flags::upload_mode;
  }
  // The same torrent reached through its other hash (a v2-only link to a hybrid torrent the engine
  // already runs under its v1 name): without this the library hands back the running torrent and two
  // tasks would steer one torrent, so removing either would pull it from under the other.
  params.flags |= lt::torrent_flags::duplicate_is_error;
  trackerListForNewTask(params);

  // The link's own peers (x.pe) are dialled through the handle rather than handed over with the add:
  // the library keeps peers from the add parameters apart and, once the metadata phase has let them go,
  // does not dial them again for its whole reconnect delay, so a download would idle after the move.
  const std::vector<lt::tcp::endpoint> linkPeers = std::move(params.peers);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before params goes
  // to the library.
  params.peers.clear();
  lt::error_code ec;
  // This overload reports failure through ec instead of throwing; a duplicate refused because of
  // the flag above arrives here too.
  lt::torrent_handle handle = core_.session->add_torrent(std::move(params), ec);
  if (ec || !handle.is_valid()) {
    return EngineReply::error(kErrNativeFailure, texts::kAddFailed + (ec ? ec.message() : std::string()));
  }
  handle.resume();

  auto task = std::make_shared<Task>();
  task->id = id;
  task->infoHash = id;
  task->magnet = magnet;
  task->savePath = saveFolder;
  task->storagePath = saveFolder;
  task->status = share ? task_status::kWaiting : task_status::kParsing;
  task->sharing = share;
  task->torrentHandle = handle;
  for (const auto &peer : linkPeers) parts_.peers.rememberPeer(*task, peer);
  // The link a torrent comes back with (a list synced from the service, a download after a restart) may
  // name none of the peers it had: on a swarm without trackers or DHT they would be lost for good.
  parts_.peers.recallStoredPeers(*task);
  // Stored after the recall, so that what is kept is the link's peers and the earlier ones
  // together. Dialling follows last and covers both.
  parts_.peers.storeKnownPeers(*task);
  for (const auto &peer : task->knownPeers) handle.connect_peer(peer);
  core_.tasks[id] = task;
  return EngineReply::success(StatusReporter::taskStatusReply(*task));
}

// Merges the link's trackers, the built-in ones and the extra ones in that order; the first
// occurrence of a URL wins. With the built-in list off, link trackers A, B and extras B, C give A,
// B, C. URLs are compared as exact text.
void MetadataIntake::trackerListForNewTask(lt::add_torrent_params &params) const {
  std::vector<std::string> list;
  std::set<std::string> seen;
  auto add = [&](const std::string &url, bool keepEmpty) {
    if (url.empty() && !keepEmpty) return;
    if (!seen.insert(url).second) return;
    list.push_back(url);
  };
  for (const auto &url : params.trackers) add(url, false);
  if (core_.options.useBuiltInTrackers) {
    for (const auto &url : builtInTrackers()) add(url, false);
  }
  // An empty extra text would only be a tracker entry that can never announce: leave it out.
  for (const auto &url : core_.extraTrackers) add(url, false);
  params.trackers = std::move(list);
  // Tiers match trackers by position, so the link's tiers would no longer fit the rebuilt list.
  // Without them the library puts all trackers in tier 0.
  params.tracker_tiers.clear();
}

// Brings a torrent already in the session up to the current tracker lists. It only adds, so
// trackers dropped from the options stay on the torrent, and a repeated call with the same lists
// changes nothing.
void MetadataIntake::addMissingTrackers(Task &task) {
  if (!task.torrentHandle.is_valid()) return;
  std::set<std::string> present;
  for (const auto &entry : task.torrentHandle.trackers()) {
    if (!entry.url.empty()) present.insert(entry.url);
  }
  auto addOne = [&](const std::string &url) {
    if (url.empty() || present.count(url)) return;
    task.torrentHandle.add_tracker(lt::announce_entry(url));
    // Noted at once so that a URL in both the built-in and the extra list is added a single time.
    present.insert(url);
  };
  if (core_.options.useBuiltInTrackers) {
    for (const auto &url : builtInTrackers()) addOne(url);
  }
  for (const auto &url : core_.extraTrackers) addOne(url);
}

// Takes effect once per task: hasMetadata blocks later calls. The early returns before it is set
// leave the task unchanged, so a call that came too soon can be repeated.
void MetadataIntake::onMetadataReceived(Task &task) {
  if (task.hasMetadata || !task.torrentHandle.is_valid()) return;
  auto info = task.torrentHandle.torrent_file();
  if (!info) return;
  const lt::file_storage &fs = info->files();

  task.hasMetadata = true;
  task.name = info->name();
  // This count includes pad files, while task.files leaves them out. With a real file at 0,
  // padding at 1 and a real file at 2, fileCount is 3 and task.files holds two entries with
  // indexes 0 and 2. A position in task.files is therefore not a file index.
  task.fileCount = fs.num_files();
  task.pieceLength = info->piece_length();
  task.pieceCount = info->num_pieces();
  task.totalSize = 0;
  task.files.clear();
  for (lt::file_index_t i : fs.file_range()) {
    if (fs.pad_file_at(i)) continue;
    TaskFile f;
    f.fileIndex = static_cast<int32_t>(i);
    f.fileOffset = fs.file_offset(i);
    f.size = fs.file_size(i);
    f.path = fs.file_path(i);
    f.name = std::string(fs.file_name(i));
    f.extension = engine_paths::fileExtension(f.path);
    task.totalSize += f.size;
    task.files.push_back(std::move(f));
  }
  // Sized by the library's count, padding included, so that it can be indexed by fileIndex.
  task.fileProgress.assign(static_cast<std::size_t>(task.fileCount), 0);
  task.status = task.downloadRequested ? task_status::kDownloading : task_status::kWaiting;
  parts_.status.emitEvent(torrent_event::kMetadataReceived, task, texts::kEvMetadata, true);

  if (task.downloadRequested || task.sharing) {
    // Data still in another folder has to move first. The selection and resume steps below assume
    // it is already in place, so they are skipped for a moving task.
    if (task.storagePath != task.savePath) {
      parts_.storage.moveToDownloadPath(task);
      parts_.streaming.applyPendingStreamingWindow(task);
      return;
    }
    // A download's files are already where they belong: its folder is ready at once. Callers follow a
    // download by these two steps whether or not its data had to move.
    if (task.downloadRequested) {
      task.status = task_status::kQueued;
      parts_.status.emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvMoving, true);
    }
    // Here the task is a share or a download, and a download wins when it is both: upload mode
    // would keep it from requesting any pieces.
    if (!task.downloadRequested) {
      task.torrentHandle.set_flags(lt::torrent_flags::upload_mode);
      task.torrentHandle.unset_flags(lt::torrent_flags::default_dont_download);
    } else {
      task.torrentHandle.unset_flags(lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download);
    }
    // A true result means the first recheck is still held back, so the torrent must not be resumed
    // from here.
    const bool recheckWaits = parts_.storage.applySelectionHoldingFirstCheck(task);
    // Finishing the metadata-only phase may just have let the seeds go.
    if (!task.pausedByUser && !recheckWaits) parts_.peers.resumeWithKnownPeers(task);
    if (task.downloadRequested) {
      task.status = task.pausedByUser ? task_status::kPaused : task_status::kDownloading;
      parts_.status.emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvDownloadFolderReady, true);
    }
    parts_.streaming.applyPendingStreamingWindow(task);
  } else {
    // Metadata was all that was asked for, so every file, padding included, is set to not download
    // until a later command chooses.
    task.torrentHandle.prioritize_files(
        std::vector<lt::download_priority_t>(static_cast<std::size_t>(task.fileCount), lt::dont_download));
  }
}

// Sends the task's selection and priorities to the library as one full list. Before the metadata
// is in there is no file count to size it, so the call does nothing.
void MetadataIntake::applySelection(Task &task) {
  if (!task.hasMetadata || !task.torrentHandle.is_valid()) return;
  // Priorities without a selection mean all files, and that is written down as an explicit choice.
  // For files 0, 1, 2 and priorities {1:7}, all three become selected and 4, 7, 4 is sent. An
  // explicit empty selection is left empty.
  if (task.selectedFileIndexes.empty() && !task.filePriorities.empty() && !task.explicitSelection) {
    for (const auto &f : task.files) task.selectedFileIndexes.push_back(f.fileIndex);
    task.explicitSelection = true;
  }
  // Starting from "don't download" keeps padding and unselected files off without naming them.
  // With four files, padding at 1, files 0 and 3 selected and priority 9 for file 3, the list is
  // 4, 0, 0, 7.
  std::vector<lt::download_priority_t> prios(static_cast<std::size_t>(task.fileCount), lt::dont_download);
  for (const auto &f : task.files) {
    if (!task.isSelected(f.fileIndex)) continue;
    int32_t p = 4;
    if (auto it = task.filePriorities.find(f.fileIndex); it != task.filePriorities.end()) {
      p = std::clamp(it->second, 0, 7);
    }
    prios[static_cast<std::size_t>(f.fileIndex)] = lt::download_priority_t(static_cast<std::uint8_t>(p));
  }
  task.torrentHandle.prioritize_files(prios);
  // The library applies priorities asynchronously, so this is the time they were sent, not the
  // time they took effect.
  task.prioritiesSentMs = core_.nowMs();
}

namespace engine_magnet_detail {
// The priority reported is the one requested, neither clamped nor checked against the selection:
// an unselected file without an entry still shows 4.
EngineList fileEntries(const Task &task) {
  EngineList files;
  for (const auto &f : task.files) {
    auto it = task.filePriorities.find(f.fileIndex);
    EngineMap entry;
    entry.emplace("fileIndex", f.fileIndex);
    entry.emplace("fileOffset", f.fileOffset);
    entry.emplace("path", f.path);
    entry.emplace("name", f.name);
    entry.emplace("size", f.size);
    entry.emplace("extension", f.extension);
    entry.emplace("priority", it != task.filePriorities.end() ? it->second : int32_t{4});
    files.emplace_back(std::move(entry));
  }
  return files;
}
}  // namespace engine_magnet_detail

// fileCount is taken from task.files so that it matches the length of the files list;
// task.fileCount would also count padding.
EngineMap MetadataIntake::metadataMap(const Task &task) const {
  return EngineMap{
      {"taskId", task.id},
      {"infoHash", task.infoHash},
      {"name", task.name},
      {"magnet", task.magnet},
      {"totalSize", task.totalSize},
      {"fileCount", static_cast<int32_t>(task.files.size())},
      {"pieceLength", task.pieceLength},
      {"pieceCount", task.pieceCount},
      {"files", engine_magnet_detail::fileEntries(task)},
  };
}

EngineReply MetadataIntake::handleGetFiles(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kParseTaskMissing);
  if (!task->hasMetadata) return EngineReply::error(kErrMetadataFailed, texts::kMetadataNotReady);
  return EngineReply::success(EngineMap{
      {"taskId", task->id},
      {"infoHash", task->infoHash},
      {"name", task->name},
      {"fileCount", static_cast<int32_t>(task->files.size())},
      {"files", engine_magnet_detail::fileEntries(*task)},
  });
}

// Usable before the metadata is in, to see why it is slow. Node, peer and seed counts are the
// engine's last readings; the rest of the torrent's figures are asked from the library during the
// call.
EngineReply MetadataIntake::handleParseDiagnostics(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kParseTaskMissing);
  EngineMap m{
      {"taskId", task->id},         {"dhtRunning", core_.session->is_dht_running()},
      {"dhtNodes", core_.dhtNodes}, {"peers", task->activePeers},
      {"seeds", task->activeSeeds}, {"hasMetadata", task->hasMetadata},
  };
  if (task->torrentHandle.is_valid()) {
    const lt::torrent_status st = task->torrentHandle.status();
    const auto flags = task->torrentHandle.flags();
    m["connectCandidates"] = static_cast<int32_t>(st.connect_candidates);
    // The library gives -1 for these two counts when no tracker has reported them.
    m["numComplete"] = static_cast<int32_t>(st.num_complete);
    m["numIncomplete"] = static_cast<int32_t>(st.num_incomplete);
    m["announcingToTrackers"] = st.announcing_to_trackers;
    m["paused"] = static_cast<bool>(flags & lt::torrent_flags::paused);
    m["autoManaged"] = static_cast<bool>(flags & lt::torrent_flags::auto_managed);
    m["seedOnly"] = task->sharing;
    const auto trackers = task->torrentHandle.trackers();
    int32_t verified = 0;
    for (const auto &t : trackers) {
      // verified is set once a tracker has given a valid response, so the count shows how many
      // have ever worked for this torrent, not how many answer now.
      if (t.verified) ++verified;
    }
    m["trackers"] = static_cast<int32_t>(trackers.size());
    m["trackersVerified"] = verified;
  } else {
    // Without a valid handle only the two tracker counts are filled in; keys such as paused or
    // numComplete are absent from the reply.
    m["trackers"] = int32_t{0};
    m["trackersVerified"] = int32_t{0};
  }
  return EngineReply::success(std::move(m));
}

// Ends every pending wait with an engine-closed error. The list is taken out of the core first, so
// a callback that touches it cannot disturb the loop.
void MetadataIntake::answerMetadataWaits() {
  auto waits = std::move(core_.metadataWaits);
  core_.metadataWaits.clear();
  for (auto &w : waits) {
    if (w.reply) w.reply(EngineReply::error(kErrEngineUnavailable, texts::kEngineClosed));
  }
}

// Replies before returning if the task is unknown or its metadata is in; otherwise ownership of
// the callback passes to the wait list and checkMetadataWaits or answerMetadataWaits replies
// later.
void MetadataIntake::addMetadataWait(const EngineMap &args, EngineReplyFn reply) {
  try {
    auto task = core_.findTask(engine_args::argString(args, "taskId"));
    if (!task) {
      reply(EngineReply::error(kErrNotFound, texts::kParseTaskMissing));
      return;
    }
    if (task->hasMetadata) {
      reply(EngineReply::success(metadataMap(*task)));
      return;
    }
    int64_t timeout = engine_args::argInt(args, "timeoutMs", 60000);
    // Zero or a negative timeout means the default, not an immediate timeout: -5 becomes 60000.
    if (timeout < 1) timeout = 60000;
    core_.metadataWaits.push_back(MetadataWait{task->id, core_.nowMs() + timeout, std::move(reply)});
  } catch (const std::exception &e) {
    core_.log(std::string("fetchMetadata failed: ") + e.what());
    if (reply) reply(EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed + std::string(e.what())));
  }
}

// Needs to be called repeatedly, since timeouts are noticed only here. Each wait is either
// answered and dropped or kept in its old order, and one clock reading serves the whole pass.
void MetadataIntake::checkMetadataWaits() {
  if (core_.metadataWaits.empty()) return;
  const int64_t now = core_.nowMs();
  std::vector<MetadataWait> keep;
  auto waits = std::move(core_.metadataWaits);
  core_.metadataWaits.clear();
  for (auto &w : waits) {
    auto task = core_.findTask(w.taskId);
    if (!task) {
      // The task was removed while the caller waited, so the wait ends now instead of running to
      // its deadline.
      w.reply(EngineReply::error(kErrNotFound, texts::kParseTaskMissing));
    } else if (task->hasMetadata) {
      // Checked before the deadline, so metadata that arrived in time for this pass is delivered
      // even if the wait has just expired.
      w.reply(EngineReply::success(metadataMap(*task)));
    } else if (now < w.deadlineMs) {
      keep.push_back(std::move(w));
    } else {
      w.reply(EngineReply::error(kErrMetadataTimeout, texts::kMetadataTimeout));
    }
  }
  // A reply callback never adds waits, but keep any that appeared meanwhile after the survivors.
  for (auto &w : core_.metadataWaits) keep.push_back(std::move(w));
  core_.metadataWaits = std::move(keep);
}

}  // namespace ovra
