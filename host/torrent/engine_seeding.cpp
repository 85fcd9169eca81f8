#include <filesystem>
#include <system_error>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "host/torrent/download_engine.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/task.h"

namespace ovra {

EngineReply DownloadEngine::handleSeedTask(const EngineMap& args)
{
    const std::string magnet = argString(args, "magnet");
    const std::string downloadPath = argString(args, "downloadPath");
    if (magnet.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingMagnet);
    if (downloadPath.empty()) return EngineReply::error(kErrInvalidArgument, texts::kMissingDownloadPath);
    const auto selection = argIntList(args, "selectedFileIndexes");
    if (selection.empty()) return EngineReply::error(kErrInvalidArgument, texts::kShareNeedsFile);
    std::error_code ec;
    if (!std::filesystem::is_directory(engine_paths::toFsPath(downloadPath), ec) || ec) {
        return EngineReply::error(kErrInvalidArgument, texts::kShareFolderMissing);
    }

    lt::add_torrent_params params;
    std::string id;
    if (auto parsed = parseMagnetId(magnet, params, id); !parsed.ok) return parsed;

    auto task = findTask(id);
    if (!task) {
        auto added = addMagnetTask(magnet, 40000, true, downloadPath);
        if (!added.ok) return added;
        task = findTask(id);
        if (!task) return EngineReply::error(kErrNativeFailure, texts::kShareCreateFailed);
    } else {
        clearTaskError(*task);
    }

    task->downloadRequested = false;
    task->sharing = true;
    task->recheckPending = false;
    task->pausedByUser = false;
    task->savePath = downloadPath;
    task->selectedFileIndexes = selection;
    task->explicitSelection = true;

    auto& h = task->torrentHandle;
    if (h.is_valid()) {
        h.unset_flags(lt::torrent_flags::default_dont_download);
        h.set_flags(lt::torrent_flags::upload_mode);
    }
    if (task->hasMetadata && task->storagePath != task->savePath) {
        moveToDownloadPath(*task);
    } else {
        if (h.is_valid()) h.resume();
        if (task->hasMetadata) applySelection(*task);
        task->status = task->hasMetadata ? task_status::kWaiting : task_status::kParsing;
        addMissingTrackers(*task);
        announceNow(*task);
        emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvSeeding, true);
    }
    return EngineReply::success(taskStatusReply(*task));
}

EngineReply DownloadEngine::handleUnseedTask(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::success();
    task->sharing = false;
    if (task->torrentHandle.is_valid()) task->torrentHandle.pause();
    task->pausedByUser = true;
    emitEvent(torrent_event::kTaskStateChanged, *task, texts::kEvUnseeded, false);
    return EngineReply::success();
}

}  // namespace ovra
