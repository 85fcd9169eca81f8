#include <filesystem>
#include <mutex>
#include <system_error>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_session_detail {
// Public DHT routers for the first bootstrap; a node that knows peers learns the rest from them.
constexpr const char *kDhtRouters =
    "router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881,"
    "dht.libtorrent.org:25401,dht.aelitis.com:6881";
// Deep enough that a burst of alerts (many torrents changing state at once) never drops the ones we act on.
constexpr int kAlertQueueSize = 100000;
// Metadata comes from strangers; anything beyond this is refused before it is decoded.
constexpr int kMaxMetadataBytes = 16 * 1024 * 1024;
}  // namespace engine_session_detail

void LibrarySession::failOnFileError(Task &task, const lt::error_code &error) {
  // A failed write (full disk, no permission) only switches the torrent to uploading; it would sit
  // there at 0 B/s for good. The task fails as on a torrent error and keeps its verified pieces, so
  // resuming it once the cause is gone goes on from there. Out of memory is the library's own trouble
  // with one peer, not the data's.
  if (!error || error == boost::system::errc::not_enough_memory) return;
  if (task.torrentHandle.is_valid()) {
    parts_.peers.rememberConnectedPeers(task);
    task.torrentHandle.pause();
  }
  const bool diskFull = error == boost::system::errc::no_space_on_device;
  parts_.status.failTask(task, kErrTaskFailed, diskFull ? std::string(texts::kDiskFull) : error.message());
}

lt::alert_category_t LibrarySession::alertMask() {
  // Errors (and the dropped-alert notice, an error), storage (moves, confirmed file priorities) and
  // status (metadata, checks, state changes, completion, torrent errors). DHT statistics are posted on
  // request whatever the mask. Every other category, the peer and torrent log lines above all, would
  // cost the library formatting work on the data path only to be thrown away here, and its volume
  // could push a move's end out of the queue.
  return lt::alert_category::error | lt::alert_category::storage | lt::alert_category::status;
}

bool LibrarySession::ensureSession() {
  if (core_.session) return true;
  namespace sp = engine_session_detail;
  using lt::settings_pack;
  try {
    settings_pack pack;
    pack.set_int(settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(alertMask())));
    pack.set_str(settings_pack::listen_interfaces, core_.options.listenInterfaces.front());
    // A taken port must show as "not listening" so the next entry is tried in order, rather than the
    // library quietly moving to a port of its own choosing.
    pack.set_bool(settings_pack::listen_system_port_fallback, false);
    pack.set_int(settings_pack::max_retry_port_bind, 0);
    pack.set_bool(settings_pack::enable_dht, core_.options.enableDht);
    pack.set_bool(settings_pack::enable_lsd, core_.options.enableLsd);
    pack.set_bool(settings_pack::enable_upnp, core_.options.enableUpnp);
    pack.set_bool(settings_pack::enable_natpmp, core_.options.enableNatpmp);
    pack.set_bool(settings_pack::enable_incoming_tcp, true);
    pack.set_bool(settings_pack::enable_outgoing_tcp, true);
    pack.set_bool(settings_pack::enable_incoming_utp, core_.options.enableUtp);
    pack.set_bool(settings_pack::enable_outgoing_utp, core_.options.enableUtp);
    pack.set_bool(settings_pack::announce_to_all_tiers, true);
    pack.set_bool(settings_pack::announce_to_all_trackers, true);
    pack.set_str(settings_pack::dht_bootstrap_nodes, sp::kDhtRouters);
    pack.set_int(settings_pack::connections_limit, 600);
    pack.set_int(settings_pack::active_limit, 24);
    pack.set_int(settings_pack::active_downloads, 12);
    pack.set_int(settings_pack::active_seeds, 12);
    pack.set_int(settings_pack::out_enc_policy,
                 core_.outgoingEncryption == "enabled" ? settings_pack::pe_enabled : settings_pack::pe_forced);
    pack.set_int(settings_pack::in_enc_policy, settings_pack::pe_enabled);
    pack.set_int(settings_pack::alert_queue_size, sp::kAlertQueueSize);
    pack.set_int(settings_pack::max_metadata_size, sp::kMaxMetadataBytes);
    pack.set_bool(settings_pack::allow_multiple_connections_per_ip, core_.options.allowMultipleConnectionsPerIp);
    // A torrent whose chosen files are all there counts as finished, and by default the library then
    // drops its seeds and tells every peer it only uploads, so seeds drop it too. Files are fetched a
    // few at a time here: the next file of the same torrent is chosen moments later, and every seed
    // must then be found and dialled afresh (the library waits out its reconnect time first, and a
    // seed that does not answer uTP costs a uTP connect timeout on top). Kept, the connection simply
    // turns interested again; an idle one still ends after the library's inactivity timeout.
    pack.set_bool(settings_pack::close_redundant_connections, false);
    if (core_.options.minReconnectSeconds > 0) {
      pack.set_int(settings_pack::min_reconnect_time, core_.options.minReconnectSeconds);
    }

    auto session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
    // The worker sleeps until a call, its 100 ms check or the library's next alert, whichever comes
    // first. The library calls this on its own thread: only the flag and the wake-up happen here.
    session->set_alert_notify([this] { core_.alertsArrived(); });
    // The first entry that cannot listen (port taken) gives way to the next one in turn.
    for (std::size_t i = 1; i < core_.options.listenInterfaces.size() && session->listen_port() == 0; ++i) {
      core_.log("listen failed, trying " + core_.options.listenInterfaces[i]);
      settings_pack next;
      next.set_str(settings_pack::listen_interfaces, core_.options.listenInterfaces[i]);
      session->apply_settings(std::move(next));
    }
    core_.log("listening on port " + std::to_string(session->listen_port()));
    session->post_dht_stats();
    core_.lastDhtStatsMs = core_.nowMs();

    std::string folder = core_.options.metadataDirectory.empty() ? engine_paths::defaultMetadataDirectory()
                                                                 : core_.options.metadataDirectory;
    std::error_code ec;
    std::filesystem::create_directories(engine_paths::toFsPath(folder), ec);
    core_.metadataDirectory = folder;
    core_.session = std::move(session);
    return true;
  } catch (const std::exception &e) {
    core_.log(std::string("session creation failed: ") + e.what());
    core_.session.reset();
    return false;
  }
}

void LibrarySession::closeSession() {
  // Every stream ends with the tasks it serves; its waiting reads end at once.
  core_.streamServer.reset();
  core_.pieceAlertsOn = false;
  if (!core_.session) return;
  for (auto &[id, task] : core_.tasks) {
    try {
      if (task->torrentHandle.is_valid()) task->torrentHandle.pause();
    } catch (const std::exception &e) {
      core_.log("pause on close failed: " + std::string(e.what()));
    }
  }
  core_.tasks.clear();
  core_.metadataWaits.clear();
  core_.dhtNodes = 0;
  core_.lastDhtStatsMs = 0;
  core_.session.reset();
}

namespace {

// What makes two library errors "the same" in the log: for lookups that fail with a network error (every
// tracker, every DHT node while offline) the alert's type and the error, not the address in the message.
std::string libraryErrorKind(const lt::alert *a) {
  const std::string type = a->what();
  if (const auto *te = lt::alert_cast<lt::tracker_error_alert>(a)) return type + ": " + te->error.message();
  if (const auto *sf = lt::alert_cast<lt::scrape_failed_alert>(a)) return type + ": " + sf->error.message();
  if (const auto *de = lt::alert_cast<lt::dht_error_alert>(a)) return type + ": " + de->error.message();
  if (const auto *ue = lt::alert_cast<lt::udp_error_alert>(a)) return type + ": " + ue->error.message();
  return a->message();
}

}  // namespace

void LibrarySession::pumpAlerts() {
  if (!core_.session) return;
  std::vector<lt::alert *> alerts;
  core_.session->pop_alerts(&alerts);
  for (lt::alert *a : alerts) {
    // Each alert on its own: one that trips the library must not hide the ones after it.
    try {
      // The library's own errors are rare and are what a failed task is explained by afterwards.
      if (a->category() & lt::alert_category::error) core_.logLibrary(libraryErrorKind(a), a->message());
      if (auto *md = lt::alert_cast<lt::metadata_received_alert>(a)) {
        if (auto task = core_.findTask(core_.taskIdOf(md->handle))) parts_.magnets.onMetadataReceived(*task);
      } else if (auto *ds = lt::alert_cast<lt::dht_stats_alert>(a)) {
        int32_t nodes = 0;
        for (const auto &bucket : ds->routing_table) nodes += bucket.num_nodes;
        core_.dhtNodes = nodes;
      } else if (auto *tc = lt::alert_cast<lt::torrent_checked_alert>(a)) {
        auto task = core_.findTask(core_.taskIdOf(tc->handle));
        if (task && (task->downloadRequested || task->sharing)) {
          parts_.magnets.addMissingTrackers(*task);
          parts_.status.announceNow(*task);
          parts_.streaming.applyPendingStreamingWindow(*task);
        }
      } else if (auto *sm = lt::alert_cast<lt::storage_moved_alert>(a)) {
        auto task = core_.findTask(core_.taskIdOf(sm->handle));
        // The tick may already have finished a move whose alert came late; finish it only once.
        if (task && task->movingStorage) {
          std::string path = sm->storage_path();
          parts_.storage.onStorageMoved(*task, path.empty() ? task->savePath : path);
        }
      } else if (auto *sf = lt::alert_cast<lt::storage_moved_failed_alert>(a)) {
        if (auto task = core_.findTask(core_.taskIdOf(sf->handle))) {
          task->movingStorage = false;
          parts_.status.failTask(*task, kErrNativeFailure, sf->error.message());
        }
      } else if (auto *te = lt::alert_cast<lt::torrent_error_alert>(a)) {
        auto task = core_.findTask(core_.taskIdOf(te->handle));
        if (task && !task->movingStorage && !parts_.storage.recheckAfterHashDisagreement(*task, te->error)) {
          parts_.status.failTask(*task, kErrTaskFailed, te->error.message());
        }
      } else if (auto *fe = lt::alert_cast<lt::file_error_alert>(a)) {
        auto task = core_.findTask(core_.taskIdOf(fe->handle));
        if (task && !task->movingStorage) failOnFileError(*task, fe->error);
      } else if (auto *fp = lt::alert_cast<lt::file_prio_alert>(a)) {
        if (auto task = core_.findTask(core_.taskIdOf(fp->handle))) {
          task->prioritiesConfirmed = true;
          parts_.storage.runDeferredRecheck(*task);
          // New file priorities put every piece back at its file's priority, the window's too.
          parts_.streaming.applyPendingStreamingWindow(*task);
        }
      } else if (lt::alert_cast<lt::state_changed_alert>(a) || lt::alert_cast<lt::torrent_finished_alert>(a)) {
        core_.tickDue = true;
      } else if (auto *pf = lt::alert_cast<lt::piece_finished_alert>(a)) {
        if (core_.streamServer) {
          if (auto task = core_.findTask(core_.taskIdOf(pf->handle)))
            parts_.streaming.onPieceFinished(*task, static_cast<int32_t>(pf->piece_index));
        }
      } else if (auto *dropped = lt::alert_cast<lt::alerts_dropped_alert>(a)) {
        core_.log("alerts dropped: " + std::to_string(dropped->dropped_alerts.count()) + " kinds");
      }
    } catch (const std::exception &e) {
      core_.log(std::string("alert handling failed: ") + e.what());
    }
  }
}

}  // namespace ovra
