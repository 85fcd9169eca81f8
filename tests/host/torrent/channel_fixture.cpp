#include "host/torrent/channel_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QEvent>

#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/window/ui_task_message.h"

namespace ovra::torrent_test {

bool UiTaskWindow::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(kUiTaskMessage)) {
        if (host) host->drainUiTasks();
        return true;
    }
    return QObject::event(e);
}

std::function<int64_t()> TestClock::fn() const
{
    auto off = offset;
    return [off] {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return static_cast<int64_t>(now) + off->load();
    };
}

EngineOptions loopbackEngineOptions(const std::string& metadataDir, const TestClock& clock,
                                    std::vector<std::string> listen)
{
    EngineOptions o;
    o.listenInterfaces = std::move(listen);
    o.enableDht = false;
    o.enableLsd = false;
    o.enableUpnp = false;
    o.enableNatpmp = false;
    o.enableUtp = false;
    o.useBuiltInTrackers = false;
    o.allowMultipleConnectionsPerIp = true;
    o.minReconnectSeconds = 1;
    o.metadataDirectory = metadataDir;
    o.clock = clock.fn();
    return o;
}

const EncodableMap& CallOutcome::map() const
{
    static const EncodableMap empty;
    const auto* m = value.getIf<EncodableMap>();
    return m ? *m : empty;
}

std::string CallOutcome::str(const std::string& key) const
{
    auto it = map().find(key);
    if (it == map().end() || !it->second.is<std::string>()) return {};
    return it->second.get<std::string>();
}

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void ChannelFixture::SetUp()
{
    ASSERT_TRUE(tmp_.isValid());
    pair_ = std::make_unique<BinaryMessengerPair>();
    app_ = std::make_unique<MethodChannel>(pair_->appSide(), "com.tmlq.ovra/torrent", &StandardMethodCodec::instance());
    appEvents_ = std::make_unique<EventChannel>(pair_->appSide(), "com.tmlq.ovra/torrent_events",
                                                &StandardMethodCodec::instance());
    auto options = loopbackEngineOptions(path("metadata"), clock_);
    options.log = [this](const std::string& line) {
        std::lock_guard lock(logMutex_);
        logLines_.push_back(line);
    };
    startHost(std::move(options));
    listen();
}

void ChannelFixture::TearDown()
{
    subscription_.reset();
    stopHost();
    // A failed test shows what the engine saw; a passing one stays quiet.
    if (HasFailure()) {
        std::lock_guard lock(logMutex_);
        for (const auto& line : logLines_) std::fprintf(stderr, "[torrent] %s\n", line.c_str());
    }
    if (const char* dump = std::getenv("OVRA_TORRENT_LOG_FILE")) {
        std::ofstream out(dump, std::ios::app);
        for (const auto& line : logLines_) out << line << "\n";
    }
    QCoreApplication::processEvents();
}

void ChannelFixture::startHost(EngineOptions options)
{
    stopHost();
    host_ = TorrentChannelHost::create(pair_->hostSide(), &window_, std::move(options));
    window_.host = host_.get();
    host_->registerChannels();
}

void ChannelFixture::stopHost()
{
    if (!host_) return;
    host_->shutdown();
    window_.host = nullptr;
    host_.reset();
}

std::shared_ptr<CallOutcome> ChannelFixture::invoke(const std::string& method, EncodableValue args)
{
    auto out = std::make_shared<CallOutcome>();
    app_->invokeMethod(method, std::move(args),
                       std::make_unique<MethodResultFunctions>(
                           [out](const EncodableValue& v) {
                               out->done = true;
                               out->ok = true;
                               out->value = v;
                           },
                           [out](const std::string& code, const std::string& message, const EncodableValue& details) {
                               out->done = true;
                               out->code = code;
                               out->message = message;
                               out->details = details;
                           },
                           [out] {
                               out->done = true;
                               out->notImplemented = true;
                           }));
    return out;
}

CallOutcome ChannelFixture::call(const std::string& method, EncodableValue args, int timeoutMs)
{
    auto out = invoke(method, std::move(args));
    EXPECT_TRUE(pumpUntil([&] { return out->done; }, timeoutMs)) << "no reply to " << method;
    return *out;
}

void ChannelFixture::listen()
{
    // Drop the old subscription first: its end removes the app side's handler for the channel name.
    subscription_.reset();
    subscription_ = appEvents_->receiveBroadcastStream(EncodableValue(), [this](const EncodableValue& ev) {
        std::lock_guard lock(eventsMutex_);
        if (const auto* m = ev.getIf<EncodableMap>()) events_.push_back(*m);
    });
    // The listen call travels through the event loop; let it land before the test goes on.
    QCoreApplication::processEvents();
    pumpUntil([] { return false; }, 20);
}

void ChannelFixture::cancelListen()
{
    subscription_.reset();
    pumpUntil([] { return false; }, 20);
}

std::vector<EncodableMap> ChannelFixture::eventsSnapshot()
{
    std::lock_guard lock(eventsMutex_);
    return events_;
}

std::vector<EncodableMap> ChannelFixture::eventsOf(const std::string& taskId, const std::string& type)
{
    std::vector<EncodableMap> out;
    for (const auto& e : eventsSnapshot()) {
        if (e.at("taskId").get<std::string>() != taskId) continue;
        if (!type.empty() && e.at("type").get<std::string>() != type) continue;
        out.push_back(e);
    }
    return out;
}

bool ChannelFixture::waitForEvent(const std::string& taskId, const std::string& type, const std::string& message,
                                  int timeoutMs)
{
    return pumpUntil(
        [&] {
            for (const auto& e : eventsOf(taskId, type)) {
                if (message.empty()) return true;
                const auto& m = e.at("message");
                if (m.is<std::string>() && m.get<std::string>() == message) return true;
            }
            return false;
        },
        timeoutMs);
}

bool ChannelFixture::waitForSnapshot(const std::string& taskId, const std::function<bool(const EncodableMap&)>& pred,
                                     int timeoutMs)
{
    return pumpUntil(
        [&] {
            auto out = invoke("getTaskSnapshot", EncodableMap{{"taskId", taskId}});
            pumpUntil([&] { return out->done; }, 5000);
            return out->ok && pred(out->map());
        },
        timeoutMs);
}

std::string ChannelFixture::path(const std::string& name) const
{
    return tmp_.filePath(QString::fromStdString(name)).toStdString();
}

const EncodableValue& at(const EncodableMap& m, const std::string& key)
{
    static const EncodableValue missing;
    auto it = m.find(key);
    if (it == m.end()) {
        ADD_FAILURE() << "missing key " << key;
        return missing;
    }
    return it->second;
}

const EncodableMap& fileEntryOf(const EncodableMap& snapshot, int32_t fileIndex)
{
    static const EncodableMap empty;
    const auto& files = at(snapshot, "files");
    if (!files.is<EncodableList>()) return empty;
    for (const auto& f : files.get<EncodableList>()) {
        const auto& m = f.get<EncodableMap>();
        if (m.at("fileIndex").get<int32_t>() == fileIndex) return m;
    }
    ADD_FAILURE() << "no file entry " << fileIndex;
    return empty;
}

}  // namespace ovra::torrent_test
