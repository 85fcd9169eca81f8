// Stream-while-downloading sessions over the real engine. Here the engine does not hold the torrent, so
// every streaming call fails: sessions still open, calls are logged and skipped, and the player is
// pointed at the file's path. A host that answers "not implemented" is asked once per session.

#include "app/downloads/domain/streaming/streaming_controller.h"
#include "app/core/config/remote_config.h"
#include "service_fixture.h"

namespace ovra::downloads_test {
namespace {

// The tasks in these tests share this one torrent; the file index tells them apart.
const QString kHash = QStringLiteral("dddddddddddddddddddddddddddddddddddddddd");

class StreamingControllerTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The five files cover the cases: index 0 and 1 are playable videos, 2 has an unsupported
    // format, 3 has no extension, and 4 has a supported format but a path that climbs out of the
    // download folder. The mixed-case extensions check that matching ignores case.
    addResource(QStringLiteral("r"), 5, QStringLiteral("magnet:?xt=urn:btih:") + kHash, QStringLiteral("u1"), kHash);
    nameFile(0, QStringLiteral("Show/Episode.MKV"), QStringLiteral("video"));
    nameFile(1, QStringLiteral("Show/done.mp4"), QStringLiteral("video"));
    nameFile(2, QStringLiteral("Show/clip.Avi"), QStringLiteral("video"));
    nameFile(3, QStringLiteral("Show/README"), QStringLiteral("document"));
    nameFile(4, QStringLiteral("../escape.mp3"), QStringLiteral("audio"));
    StreamingController::Collaborators c;
    c.service = service_;
    c.resources = repositoryTaskResources(database_, user_);
    c.localFiles = localFiles_;
    c.tasks = tasks_;
    c.engine = engine_;
    c.storage = storage_;
    auto started = started_;
    // Records the id and succeeds at once without touching the row, so a test can see that a start
    // was asked for while no download begins.
    c.startTaskNow = [started](QString taskId) -> QCoro::Task<Result<void>> {
      started->push_back(taskId);
      co_return Success();
    };
    auto config = config_;
    // Reads the shared config at each call, so a test can replace its contents after the
    // controller is built and the next open sees the change.
    c.policy = [config] { return StreamingPolicy::fromConfig(*config); };
    c.clock = &clock_;
    controller_ = std::make_unique<StreamingController>(c);
  }
  void TearDown() override {
    // The controller holds the service and the engine, so it must be gone before the base fixture
    // takes those down.
    controller_.reset();
    ServiceFixture::TearDown();
  }
  // Gives a file row its path, its media type and a name cut from the path: Show/Episode.MKV is
  // stored with the name Episode.MKV. The row must exist already, as an update of an unknown id
  // changes nothing.
  void nameFile(int index, const QString &path, const QString &mediaType) {
    const QString id = QStringLiteral("r_") + QString::number(index);
    const QString name = path.section(QLatin1Char('/'), -1);
    auto job = [id, path, name, mediaType](db::Connection &c) {
      c.execute(QStringLiteral("UPDATE resource_files SET path = ?, name = ?, media_type = ? WHERE id = ?"),
                {path, name, mediaType, id});
    };
    awaitTask(database_->run(job));
  }
  // Saves a task of u1 for the file at this index of resource r, so index 1 goes with the file row
  // r_1.
  Task seed(const QString &id, qint64 fileIndex, TaskStatus status) {
    Task t = makeTask(id, QStringLiteral("r"), fileIndex, status, kHash);
    t.userId = QStringLiteral("u1");
    saveTask(t);
    return t;
  }
  // With an empty file id the resource id is left empty too, so the session is found through the
  // task alone. With a file id, resource r is passed along.
  Result<StreamingSession> open(const QString &fileId, const QString &taskId) {
    return awaitTask(controller_->openSession(fileId, fileId.isEmpty() ? QString() : QStringLiteral("r"), taskId));
  }
  // Sums the four streaming methods, so zero rules out every one of them.
  size_t streamingCalls() const {
    size_t n = 0;
    for (const char *m : {"prioritizeStreaming", "releaseStreaming", "openLocalStream", "streamBufferAhead"})
      n += relay_.callsOf(m).size();
    return n;
  }

  std::shared_ptr<RemoteConfig> config_ = std::make_shared<RemoteConfig>(RemoteConfig::bundled());
  std::shared_ptr<QStringList> started_ = std::make_shared<QStringList>();
  std::unique_ptr<StreamingController> controller_;
};

TEST_F(StreamingControllerTest, AHostWithoutStreamingIsAskedOncePerSessionNotOnEveryPosition) {
  relay_.answerNotImplemented({"prioritizeStreaming", "streamBufferAhead", "releaseStreaming", "openLocalStream"});
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  // The second round shows that the silence lasts for one session and not for the controller's
  // life.
  for (int round = 0; round < 2; ++round) {
    // Calls are cleared in each round but the log is not. That is why the call counts below stay
    // at 1 and 0 while the log counts are round + 1.
    relay_.clearCalls();
    ASSERT_TRUE(open(QString(), QStringLiteral("t")).isSuccess());
    // Position reports jump across the window many times; the buffer guard asks as often.
    for (int i = 1; i <= 30; ++i) {
      // Positions run from 64 MiB at i = 1 to 1920 MiB at i = 30. The cast comes first so that the
      // product is computed in 64 bits.
      awaitTask(controller_->requestPriorityAt(QStringLiteral("t"), qint64(i) * 64 * 1024 * 1024));
      EXPECT_FALSE(awaitTask(controller_->bufferAhead(1 << 20, qint64(i) << 20, QStringLiteral("t"))).has_value());
    }
    // The window request at the open told it all: the same host is not asked for buffer figures either.
    EXPECT_EQ(relay_.callsOf("prioritizeStreaming").size(), 1u) << round;
    EXPECT_EQ(relay_.callsOf("streamBufferAhead").size(), 0u) << round;
    EXPECT_EQ(countLogs("streaming prioritization skipped"), round + 1);
    EXPECT_EQ(countLogs("streaming reprioritize skipped"), round + 1);
    // A new session asks again: the host may have changed.
    controller_->releaseQuietly(QStringLiteral("t"));
    // The release goes on unawaited: it reaches the host before the next round or the fixture's end.
    ASSERT_TRUE(spinUntil([this] {
      // The calls were cleared at the start of the round, so a release found here belongs to this
      // round's session.
      const auto calls = relay_.callsOf("releaseStreaming");
      return !calls.empty() && calls.back().answered;
    }));
  }
}

TEST_F(StreamingControllerTest, ALiveSessionOpensWithItsCallsSkippedAndReleasesOnce) {
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  int published = 0;
  // Connected before the open, so the change that the open itself publishes is counted.
  QObject::connect(controller_.get(), &StreamingController::sessionsChanged, [&published] { ++published; });

  const Result<StreamingSession> opened = open(QString(), QStringLiteral("t"));
  ASSERT_TRUE(opened.isSuccess()) << opened.error()->message().toStdString();
  const StreamingSession s = opened.value();
  EXPECT_TRUE(s.live);
  EXPECT_TRUE(s.isVideo);
  // One request was sent, as checked below, but it failed, and a failed request is not counted.
  EXPECT_EQ(s.priorityRequestCount, 0);
  EXPECT_EQ(s.pieceLength, 0);  // the engine does not hold the torrent
  // The path keeps the stored folder and letter case, even though the format check ignores case.
  EXPECT_EQ(s.localPath, storage_->taskDownloadDirectory(kHash) + QStringLiteral("/Show/Episode.MKV"));
  EXPECT_TRUE(started_->isEmpty());  // already downloading
  EXPECT_EQ(relay_.callsOf("prioritizeStreaming").size(), 1u);
  EXPECT_EQ(relay_.callsOf("prioritizeStreaming")[0].errorCode, "TORRENT_NOT_FOUND");
  EXPECT_EQ(countLogs("streaming prioritization skipped"), 1);
  // No position has been reported yet, so both log lines come from the open itself.
  EXPECT_EQ(countLogs("streaming reprioritize skipped"), 1);
  // The protected id is the torrent's hash, which the engine knows, not the row id t.
  EXPECT_EQ(controller_->protectedEngineTaskIds(), QSet<QString>{kHash});
  EXPECT_GE(published, 1);

  // No made-up stream and no buffer figure: the player reads the path.
  EXPECT_FALSE(awaitTask(controller_->localStreamUrl(QStringLiteral("t"))).has_value());
  EXPECT_EQ(countLogs("local stream unavailable, playing from file path"), 1);
  EXPECT_FALSE(awaitTask(controller_->bufferAhead(1 << 20, 0, QStringLiteral("t"))).has_value());

  controller_->releaseQuietly(QStringLiteral("t"));
  // The engine holds no window for a torrent it does not know; releasing one is harmless.
  EXPECT_TRUE(spinUntil([this] { return countLogs("streaming released") == 1; }));
  // The session is already gone, so a second release must not reach the engine. Events are run
  // once more to let a stray call show up before counting.
  controller_->releaseQuietly(QStringLiteral("t"));
  QCoreApplication::processEvents();
  EXPECT_EQ(relay_.callsOf("releaseStreaming").size(), 1u);
  EXPECT_TRUE(controller_->protectedEngineTaskIds().isEmpty());
}

TEST_F(StreamingControllerTest, ACompletedFilePlaysLocallyWithoutAnyStreamingCall) {
  seed(QStringLiteral("c"), 1, TaskStatus::completed);
  // The file row is marked completed as well, so that it agrees with the task row, the file on
  // disk and the local file record made below.
  auto job = [](db::Connection &c) {
    c.execute(QStringLiteral("UPDATE resource_files SET download_status = 'completed' WHERE id = 'r_1'"));
  };
  awaitTask(database_->run(job));
  const QString path = storage_->taskDownloadDirectory(kHash) + QStringLiteral("/Show/done.mp4");
  writeFile(path, 32);
  LocalFile f;
  f.resourceFileId = QStringLiteral("r_1");
  f.userId = QStringLiteral("u1");
  // Stored as a file URI, while the session is expected to return the plain path, so the scheme
  // has to be stripped on the way.
  f.localUri = QStringLiteral("file://") + path;
  f.exists = true;
  f.updatedAt = at(0);
  ASSERT_TRUE(awaitTask(localFiles_->upsert(f)).isSuccess());

  // Opened by file id with no task id; the calls below then use the task's id c.
  const Result<StreamingSession> opened = open(QStringLiteral("r_1"), QString());
  ASSERT_TRUE(opened.isSuccess()) << opened.error()->message().toStdString();
  EXPECT_FALSE(opened.value().live);
  EXPECT_EQ(opened.value().localPath, path);
  EXPECT_FALSE(awaitTask(controller_->localStreamUrl(QStringLiteral("c"))).has_value());
  EXPECT_FALSE(awaitTask(controller_->bufferAhead(1024, 0, QStringLiteral("c"))).has_value());
  controller_->releaseQuietly(QStringLiteral("c"));
  QCoreApplication::processEvents();
  // Checked after the release, so this also shows that ending a session that is not live sends
  // nothing.
  EXPECT_EQ(streamingCalls(), 0u);
  EXPECT_TRUE(started_->isEmpty());
}

TEST_F(StreamingControllerTest, AWaitingTaskIsStartedFirstAndAMissingOneIsCreated) {
  seed(QStringLiteral("w"), 0, TaskStatus::waiting);
  ASSERT_TRUE(open(QString(), QStringLiteral("w")).isSuccess());
  // The waiting task is passed to the start callback; the callback leaves its row waiting.
  EXPECT_EQ(*started_, QStringList{QStringLiteral("w")});

  // A failed task is left failed, and its session still opens.
  seed(QStringLiteral("f"), 1, TaskStatus::failed);
  ASSERT_TRUE(open(QString(), QStringLiteral("f")).isSuccess());
  // Still only w from the first open: the failed task was not handed to the start callback.
  EXPECT_EQ(started_->size(), 1);

  // No task for a playable file: one is created and started.
  const QString missing = QStringLiteral("r_0");
  // Without this row, file r_0 has no task left, so the next open has to create one instead of
  // reusing w.
  awaitTask(database_->tasksDao().deleteById(QStringLiteral("w")));
  const Result<StreamingSession> created = open(missing, QString());
  ASSERT_TRUE(created.isSuccess()) << created.error()->message().toStdString();
  EXPECT_NE(created.value().taskId, QStringLiteral("w"));
  // The session carries the new task's id, and that same id was handed to the start callback.
  EXPECT_EQ(started_->last(), created.value().taskId);
}

TEST_F(StreamingControllerTest, RefusalsCarryTheirTexts) {
  seed(QStringLiteral("avi"), 2, TaskStatus::downloading);
  seed(QStringLiteral("none"), 3, TaskStatus::downloading);
  seed(QStringLiteral("esc"), 4, TaskStatus::downloading);
  // Marks r_1 completed without giving it a task or a local file record, which sets up the fourth
  // case below.
  auto job = [](db::Connection &c) {
    c.execute(QStringLiteral("UPDATE resource_files SET download_status = 'completed' WHERE id = 'r_1'"));
  };
  awaitTask(database_->run(job));
  struct Case {
    QString fileId;
    QString taskId;
    const char *text;
  };
  // Each row reaches a different refusal. clip.Avi is named in capitals as AVI, README has no
  // extension and is called an unknown format, and gone has no task row. The esc file passes the
  // format check as an MP3 and is refused for its path.
  const Case cases[] = {
      {{}, QStringLiteral("avi"), "暂不支持该格式（AVI）；当前支持视频 MP4 / MKV、音频 MP3。"},
      {{}, QStringLiteral("none"), "暂不支持该格式（未知格式）；当前支持视频 MP4 / MKV、音频 MP3。"},
      {{}, QStringLiteral("gone"), "任务不存在"},
      {QStringLiteral("r_1"), {}, "所选文件已经下载完成"},  // completed, and its task row is gone
      {{}, QStringLiteral("esc"), "资源内路径为空，无法定位本机文件"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Result<StreamingSession> r = open(c.fileId, c.taskId);
    ASSERT_TRUE(r.isFailure());
    EXPECT_EQ(r.error()->message(), QString::fromUtf8(c.text));
  }
  // A refused open must leave no session behind.
  EXPECT_TRUE(controller_->sessionsSnapshot().isEmpty());

  *config_ = RemoteConfig::fromResponse(nlohmann::json{{"values", {{"streaming.enabled", false}}}});
  // Index 0 is a playable MKV that is still downloading, so the switch is the only reason left to
  // refuse it.
  seed(QStringLiteral("ok"), 0, TaskStatus::downloading);
  const Result<StreamingSession> off = open(QString(), QStringLiteral("ok"));
  ASSERT_TRUE(off.isFailure());
  EXPECT_EQ(off.error()->message(), QStringLiteral("当前未开启边下边播"));
}

}  // namespace
}  // namespace ovra::downloads_test
