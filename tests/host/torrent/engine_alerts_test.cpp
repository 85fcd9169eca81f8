// The session's alert mask is narrowed to what the engine reads; every alert it acts on must still come.
// Each one is provoked on a real session that uses the engine's mask, fed by a loopback seeder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>

#include "host/torrent/download_engine.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

namespace fs = std::filesystem;

// Pops alerts until one of the asked type came (remembering every type seen) or the time is up.
class AlertWatch {
 public:
  explicit AlertWatch(lt::session &s) : session_(s) {}
  bool until(const std::function<bool()> &pred, int timeoutMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
      session_.wait_for_alert(std::chrono::milliseconds(50));
      std::vector<lt::alert *> alerts;
      session_.pop_alerts(&alerts);
      for (const auto *a : alerts) seen_.insert(a->type());
    }
    return pred();
  }
  bool waitFor(int type) {
    return until([&] { return seen_.count(type) > 0; });
  }

 private:
  lt::session &session_;
  std::set<int> seen_;
};

TEST(EngineAlertMask, LeavesOutTheLogAndProgressCategories) {
  const auto mask = DownloadEngine::alertMask();
  namespace c = lt::alert_category;
  for (const auto chatty : {c::peer_log, c::torrent_log, c::session_log, c::picker_log, c::dht_log, c::block_progress,
                            c::piece_progress, c::file_progress, c::connect, c::peer, c::upload, c::incoming_request}) {
    EXPECT_FALSE(mask & chatty) << static_cast<std::uint32_t>(chatty);
  }
}

TEST(EngineAlertMask, EveryAlertTheEngineActsOnArrives) {
  QTemporaryDir tmp;
  const fs::path root = tmp.path().toStdString();
  swarm::LoopbackSeeder seeder(root / "swarm", "Mask", {{"a.bin", 200000}, {"b.bin", 50000}});

  lt::settings_pack pack;
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  for (auto off : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd, lt::settings_pack::enable_upnp,
                   lt::settings_pack::enable_natpmp, lt::settings_pack::enable_outgoing_utp,
                   lt::settings_pack::enable_incoming_utp}) {
    pack.set_bool(off, false);
  }
  pack.set_int(lt::settings_pack::alert_mask,
               static_cast<int>(static_cast<std::uint32_t>(DownloadEngine::alertMask())));
  lt::session session(lt::session_params(std::move(pack)));
  AlertWatch watch(session);

  // Metadata, then the metadata-only torrent finishes at once (nothing is wanted yet).
  lt::add_torrent_params params = lt::parse_magnet_uri(seeder.magnet());
  params.save_path = (root / "dl").string();
  params.flags |= lt::torrent_flags::default_dont_download;
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  lt::torrent_handle h = session.add_torrent(std::move(params));
  ASSERT_TRUE(watch.waitFor(lt::metadata_received_alert::alert_type));
  ASSERT_TRUE(watch.waitFor(lt::torrent_finished_alert::alert_type));

  // A confirmed selection, state changes while it is fetched, then a check.
  const int a = seeder.fileIndexOf("a.bin");
  const int b = seeder.fileIndexOf("b.bin");
  std::vector<lt::download_priority_t> prios(static_cast<std::size_t>(seeder.libraryFileCount()), lt::dont_download);
  prios[static_cast<std::size_t>(a)] = lt::default_priority;
  h.prioritize_files(prios);
  h.connect_peer({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(seeder.port())});
  EXPECT_TRUE(watch.waitFor(lt::file_prio_alert::alert_type));
  EXPECT_TRUE(watch.waitFor(lt::state_changed_alert::alert_type));
  ASSERT_TRUE(watch.until([&] { return h.status({}).is_finished; }));
  h.force_recheck();
  EXPECT_TRUE(watch.waitFor(lt::torrent_checked_alert::alert_type));

  // A move, and one that cannot be made (its target lies below a plain file).
  h.move_storage((root / "moved").string());
  EXPECT_TRUE(watch.waitFor(lt::storage_moved_alert::alert_type));
  std::ofstream(root / "plain") << "x";
  h.move_storage((root / "plain" / "below").string());
  EXPECT_TRUE(watch.waitFor(lt::storage_moved_failed_alert::alert_type));

  // A file that cannot be written (a folder holds its place) stops the torrent with an error.
  fs::create_directories(root / "moved" / "Mask" / "b.bin" / "in-the-way");
  h.file_priority(lt::file_index_t(b), lt::default_priority);
  EXPECT_TRUE(watch.waitFor(lt::torrent_error_alert::alert_type));

  // DHT statistics come on request.
  session.post_dht_stats();
  EXPECT_TRUE(watch.waitFor(lt::dht_stats_alert::alert_type));

  // A queue too short for a burst reports what it dropped.
  lt::settings_pack tiny;
  tiny.set_int(lt::settings_pack::alert_queue_size, 1);
  session.apply_settings(std::move(tiny));
  h.clear_error();
  for (int i = 0; i < 50; ++i) {
    h.pause();
    h.resume();
    h.force_recheck();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(watch.waitFor(lt::alerts_dropped_alert::alert_type));
}

}  // namespace
}  // namespace ovra::torrent_test
