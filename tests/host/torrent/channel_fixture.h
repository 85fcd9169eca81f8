#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "embedding/binary_messenger.h"
#include "embedding/encodable_value.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "host/torrent/engine_types.h"
#include "host/torrent/torrent_channel_host.h"

namespace ovra::torrent_test {

// Stands in for the main window: drains the channel host's UI queue on kUiTaskMessage.
class UiTaskWindow : public QObject {
public:
    TorrentChannelHost* host = nullptr;
    bool event(QEvent* e) override;
};

// A test clock: the system clock plus an offset the test moves forward, so deadlines and throttles can
// be crossed without waiting.
struct TestClock {
    std::shared_ptr<std::atomic<int64_t>> offset = std::make_shared<std::atomic<int64_t>>(0);
    std::function<int64_t()> fn() const;
    void advance(int64_t ms) const { offset->fetch_add(ms); }
};

// Loopback-only engine settings: TCP only, no DHT/LSD/UPnP/NAT-PMP, no built-in trackers, a fresh port.
EngineOptions loopbackEngineOptions(const std::string& metadataDir, const TestClock& clock,
                                    std::vector<std::string> listen = {"127.0.0.1:0"});

struct CallOutcome {
    bool done = false;
    bool ok = false;
    bool notImplemented = false;
    EncodableValue value;
    std::string code;
    std::string message;
    EncodableValue details;

    const EncodableMap& map() const;
    std::string str(const std::string& key) const;
};

// Pumps the Qt event loop until pred holds or timeoutMs of real time passed; returns pred().
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 15000);

// A channel host on the host side of a messenger pair, driven from the app side through real
// method and event channels.
class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the host (SetUp does it with the default options; tests may restart with others).
    void startHost(EngineOptions options);
    void stopHost();

    std::shared_ptr<CallOutcome> invoke(const std::string& method, EncodableValue args = EncodableMap{});
    CallOutcome call(const std::string& method, EncodableValue args = EncodableMap{}, int timeoutMs = 15000);
    void listen();
    void cancelListen();

    std::vector<EncodableMap> eventsSnapshot();
    std::vector<EncodableMap> eventsOf(const std::string& taskId, const std::string& type = {});
    bool waitForEvent(const std::string& taskId, const std::string& type, const std::string& message = {},
                      int timeoutMs = 20000);
    // Polls getTaskSnapshot until pred holds.
    bool waitForSnapshot(const std::string& taskId, const std::function<bool(const EncodableMap&)>& pred,
                         int timeoutMs = 20000);
    std::string path(const std::string& name) const;

    QTemporaryDir tmp_;
    TestClock clock_;
    std::mutex logMutex_;
    std::vector<std::string> logLines_;
    std::unique_ptr<BinaryMessengerPair> pair_;
    UiTaskWindow window_;
    std::unique_ptr<TorrentChannelHost> host_;
    std::unique_ptr<MethodChannel> app_;
    std::unique_ptr<EventChannel> appEvents_;
    std::unique_ptr<EventSubscription> subscription_;
    std::mutex eventsMutex_;
    std::vector<EncodableMap> events_;
};

// Reads a key of a map value with a type, failing the test on a wrong type.
const EncodableValue& at(const EncodableMap& m, const std::string& key);
const EncodableMap& fileEntryOf(const EncodableMap& snapshot, int32_t fileIndex);

}  // namespace ovra::torrent_test
