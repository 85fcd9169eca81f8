#include <filesystem>
#include <system_error>

#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/version.hpp>

#include "host/torrent/download_engine.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_tasks_detail {
// Creates every missing level; the system's text on failure, empty on success.
std::string createFolderTree(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(engine_paths::toFsPath(folder), ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(engine_paths::toFsPath(folder), ec)) {
        return std::make_error_code(std::errc::not_a_directory).message();
    }
    return {};
}

constexpr const char* kPlatformWord =
#ifdef _WIN32
    "windows";
#else
    "linux";
#endif
}  // namespace engine_tasks_detail

// Applies the selection; on a task's first selection as a download it also holds the torrent paused
// until the library confirmed the new priorities, which then runs the first recheck and resumes it.
// True when the torrent is held that way: the caller must not resume it.
//
// Why hold: a torrent that downloads while that recheck starts has its fresh pieces hashed half-written
// (on a hybrid torrent the v1 and v2 verdicts then disagree and the library stops it), and one resumed
// before its priorities arrive still counts as finished and dials none of the seeds it just let go.
bool DownloadEngine::applySelectionHoldingFirstCheck(Task& task)
{
    if (task.recheckPending) {
        task.torrentHandle.pause();
        task.dataBeforeFirstSelection = anyFileOnDisk(task);
    }
    applySelection(task);
    return consumeRecheckPending(task);
}

bool DownloadEngine::consumeRecheckPending(Task& task)
{
    if (!task.recheckPending) return false;
    task.recheckPending = false;
    task.recheckAfterPriorities = true;
    task.prioritiesConfirmed = false;
    task.recheckRequestedMs = nowMs();
    return true;
}

void DownloadEngine::runDeferredRecheck(Task& task)
{
    if (!task.recheckAfterPriorities) return;
    auto& h = task.torrentHandle;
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
        log("recheck " + task.id);
        h.force_recheck();
    } else {
        log("nothing of " + task.id + " was on disk before its selection; no recheck needed");
    }
    if (!task.pausedByUser && !task.movingStorage) resumeWithKnownPeers(task);
}

bool DownloadEngine::anyFileOnDisk(const Task& task) const
{
    for (const auto& f : task.files) {
        const std::string onDisk = engine_paths::containedJoin(task.storagePath, f.path);
        std::error_code ec;
        if (onDisk.empty()) continue;
        // A file that cannot be looked at may hold data: check rather than guess.
        if (std::filesystem::exists(engine_paths::toFsPath(onDisk), ec) || ec) return true;
    }
    return false;
}

bool DownloadEngine::recheckAfterHashDisagreement(Task& task, const lt::error_code& error)
{
    // The library stops a hybrid torrent whose v1 and v2 verdicts on a piece disagree and leaves it to
    // the client to check the data again. libtorrent 2.0.8 does so now and then with sound data on a
    // torrent fetched by magnet (a bare library session downloading from a plain seeder shows it too),
    // so the engine rechecks a few times before it believes the torrent is really broken.
    constexpr int32_t kMaxRechecks = 3;
    if (error != lt::errors::torrent_inconsistent_hashes || task.hashDisagreementRechecks >= kMaxRechecks) return false;
    auto& h = task.torrentHandle;
    if (!h.is_valid()) return false;
    // The alert and the periodic check both see the error; the first one answers it.
    if (h.status({}).errc != error) return true;
    ++task.hashDisagreementRechecks;
    log("task " + task.id + ": v1 and v2 hashes disagree, rechecking (" +
        std::to_string(task.hashDisagreementRechecks) + ")");
    h.clear_error();
    h.force_recheck();
    if (!task.pausedByUser && !task.movingStorage) h.resume();
    if (task.status == task_status::kFailed) task.status = task_status::kVerifying;
    task.errorCode.clear();
    task.errorMessage.clear();
    return true;
}

void DownloadEngine::clearTaskError(Task& task)
{
    // A failed torrent stays stopped in the library until its error is cleared; without this a failed
    // task could never recover through resume or a second add.
    if (task.torrentHandle.is_valid()) task.torrentHandle.clear_error();
    task.errorCode.clear();
    task.errorMessage.clear();
}

EngineReply DownloadEngine::handleAddTask(const EngineMap& args)
{
    const std::string magnet = argString(args, "magnet");
    const std::string downloadPath = argString(args, "downloadPath");
    if (magnet.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingMagnet);
    if (downloadPath.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingDownloadPath);

    lt::add_torrent_params params;
    std::string id;
    if (auto parsed = parseMagnetId(magnet, params, id); !parsed.ok) return parsed;

    if (auto err = engine_tasks_detail::createFolderTree(downloadPath); !err.empty()) {
        return EngineReply::error(kErrNativeFailure, texts::kCannotCreateFolder + err);
    }

    // A torrent new to the engine is added in its download folder with the chosen files wanted from the
    // start. The library checks whatever lies there once the metadata is in, before it downloads, so it
    // needs no move, no hold and no recheck of ours; and as the torrent never counts as finished, the
    // peer that sent the metadata stays connected and serves the data straight away. A torrent the engine
    // already holds (parsed earlier, or shared) takes the longer way through its move and first recheck.
    auto task = findTask(id);
    bool addedForThisDownload = false;
    if (!task) {
        const FirstSelection first = firstSelectionOf(args);
        auto added = addMagnetTask(magnet, 40000, false, downloadPath, &first);
        if (!added.ok) return added;
        task = findTask(id);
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
    task->selectedFileIndexes = argIntList(args, "selectedFileIndexes");
    task->explicitSelection = !task->selectedFileIndexes.empty();
    task->sequentialDownload = argBool(args, "sequentialDownload", false);
    task->filePriorities = argPriorityMap(args, "filePriorities");

    auto& h = task->torrentHandle;
    if (h.is_valid()) {
        h.unset_flags(lt::torrent_flags::upload_mode);
        if (task->hasMetadata) h.unset_flags(lt::torrent_flags::default_dont_download);
        if (task->sequentialDownload) h.set_flags(lt::torrent_flags::sequential_download);
        else h.unset_flags(lt::torrent_flags::sequential_download);
    }

    if (task->hasMetadata && task->storagePath != task->savePath) {
        moveToDownloadPath(*task);
    } else {
        if (h.is_valid()) {
            bool recheckWaits = false;
            if (task->hasMetadata) recheckWaits = applySelectionHoldingFirstCheck(*task);
            if (!recheckWaits) resumeWithKnownPeers(*task);
        }
        task->status = task->hasMetadata ? task_status::kDownloading : task_status::kParsing;
        addMissingTrackers(*task);
        announceNow(*task);
        emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvTaskAdded, true);
    }
    return EngineReply::success(taskStatusReply(*task));
}

void DownloadEngine::moveToDownloadPath(Task& task)
{
    if (task.movingStorage || !task.hasMetadata || task.savePath.empty() || task.storagePath == task.savePath) return;
    if (!task.torrentHandle.is_valid()) {
        failTask(task, kErrNativeFailure, texts::kTaskNotInSession);
        return;
    }
    task.movingStorage = true;
    task.moveStartedMs = nowMs();
    task.status = task_status::kQueued;
    rememberConnectedPeers(task);
    task.torrentHandle.pause();
    if (startStorageMove(task)) {
        emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvMoving, true);
    } else {
        task.movingStorage = false;
        failTask(task, kErrNativeFailure, task.errorMessage);
    }
}

bool DownloadEngine::startStorageMove(Task& task)
{
    if (!task.torrentHandle.is_valid() || task.savePath.empty()) return false;
    if (auto err = engine_tasks_detail::createFolderTree(task.savePath); !err.empty()) {
        task.errorMessage = texts::kCannotCreateFolder + err;
        return false;
    }
    try {
        task.torrentHandle.move_storage(task.savePath, lt::move_flags_t::always_replace_files);
    } catch (const std::exception& e) {
        task.errorMessage = e.what();
        return false;
    }
    return true;
}

void DownloadEngine::onStorageMoved(Task& task, const std::string& path)
{
    log("storage of " + task.id + " now in " + path);
    task.movingStorage = false;
    task.storagePath = path.empty() ? task.savePath : path;
    onStreamStorageMoved(task);
    auto& h = task.torrentHandle;
    if (!h.is_valid()) return;
    if (task.downloadRequested) {
        h.unset_flags(lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download);
        if (task.sequentialDownload) h.set_flags(lt::torrent_flags::sequential_download);
        else h.unset_flags(lt::torrent_flags::sequential_download);
        // The move left the torrent paused; with a first recheck to come it stays so until that is asked for.
        const bool recheckWaits = applySelectionHoldingFirstCheck(task);
        if (!task.pausedByUser && !recheckWaits) resumeWithKnownPeers(task);
        task.status = task.pausedByUser ? task_status::kPaused : task_status::kDownloading;
        announceNow(task);
        emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvDownloadFolderReady, true);
    } else if (task.sharing) {
        h.set_flags(lt::torrent_flags::upload_mode);
        h.unset_flags(lt::torrent_flags::default_dont_download);
        applySelection(task);
        if (!task.pausedByUser) h.resume();
        task.status = task.pausedByUser ? task_status::kPaused : task_status::kWaiting;
        announceNow(task);
        emitEvent(torrent_event::kTaskStateChanged, task, texts::kEvShareFolderReady, true);
    } else if (!task.pausedByUser) {
        // A torrent held only for its metadata, moved by a resume: the move paused it and nothing else
        // would resume it. It wants no file (default dont-download), so it fetches nothing until a file
        // is asked for.
        h.resume();
    }
}

void DownloadEngine::becomeDownloadOfFile(Task& task, int32_t fileIndex)
{
    // The app resumes a torrent it knows and then asks for the task's file. A torrent held only for its
    // metadata (parsed for an import, or a share stopped) is no download yet: asking for one of its files
    // makes it a download of that file, as an addTask with that file would.
    task.downloadRequested = true;
    task.recheckPending = true;
    task.selectedFileIndexes = {fileIndex};
    task.explicitSelection = true;
    auto& h = task.torrentHandle;
    h.unset_flags(lt::torrent_flags::upload_mode | lt::torrent_flags::default_dont_download);
    if (task.sequentialDownload) h.set_flags(lt::torrent_flags::sequential_download);
    else h.unset_flags(lt::torrent_flags::sequential_download);
    // A move under way (the resume's) takes the download's way when it ends.
    if (task.movingStorage) return;
    if (task.storagePath != task.savePath) {
        moveToDownloadPath(task);
        return;
    }
    const bool recheckWaits = applySelectionHoldingFirstCheck(task);
    if (!task.pausedByUser && !recheckWaits) resumeWithKnownPeers(task);
    if (!task.pausedByUser) task.status = task_status::kDownloading;
    addMissingTrackers(task);
    announceNow(task);
}

EngineReply DownloadEngine::handleResumeTask(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
    const std::string downloadPath = argString(args, "downloadPath");
    if (!downloadPath.empty()) {
        if (auto err = engine_tasks_detail::createFolderTree(downloadPath); !err.empty()) {
            return EngineReply::error(kErrNativeFailure, texts::kCannotCreateFolder + err);
        }
        task->savePath = downloadPath;
    }
    task->pausedByUser = false;
    clearTaskError(*task);
    if (task->hasMetadata && task->storagePath != task->savePath) {
        // A failed word must not survive into the move; the move sets "queued" itself.
        moveToDownloadPath(*task);
    } else {
        auto& h = task->torrentHandle;
        if (h.is_valid()) {
            // A first recheck still waiting resumes the torrent itself once it has been asked for.
            if (!task->recheckAfterPriorities) resumeWithKnownPeers(*task);
            if (!task->sharing) h.unset_flags(lt::torrent_flags::upload_mode);
        }
        task->status = task->hasMetadata ? task_status::kDownloading : task_status::kParsing;
        // Only a download has a selection to apply: on a torrent held for its metadata an empty selection
        // would mean every file and fetch the whole torrent.
        if (task->hasMetadata && task->downloadRequested) applySelection(*task);
        addMissingTrackers(*task);
        announceNow(*task);
        emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvResumed, true);
    }
    return EngineReply::success(taskStatusReply(*task));
}

EngineReply DownloadEngine::handlePauseTask(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
    if (task->torrentHandle.is_valid()) {
        rememberConnectedPeers(*task);
        task->torrentHandle.pause();
    }
    task->pausedByUser = true;
    if (!task->movingStorage) task->status = task_status::kPaused;
    emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvPaused, true);
    return EngineReply::success(taskStatusReply(*task));
}

EngineReply DownloadEngine::handleRecheckTask(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
    if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
    task->torrentHandle.force_recheck();
    task->status = task_status::kVerifying;
    emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvRechecking, true);
    return EngineReply::success(taskStatusReply(*task));
}

EngineReply DownloadEngine::handleRemoveTask(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::success();
    const bool deleteFiles = argBool(args, "deleteFiles", false);
    if (task->torrentHandle.is_valid() && session_) {
        session_->remove_torrent(task->torrentHandle, deleteFiles ? lt::session::delete_files : lt::remove_flags_t{});
    }
    endStreamsOf(task->id);
    tasks_.erase(task->id);
    return EngineReply::success();
}

EngineReply DownloadEngine::handleGetTaskSnapshot(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::success(EngineMap{});
    refreshFileProgress(*task);
    return EngineReply::success(snapshotMap(*task));
}

EngineReply DownloadEngine::engineStatus() const
{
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
