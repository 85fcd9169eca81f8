/*
 * Drives the tracker, the queue, the heartbeat, error reports and the upload timer of one stack,
 * then reads the outcome back from the database or the fake service. A tracked event reaches the
 * store some time after track() returns, so tests wait for rows before checking them. Tracking is
 * gated by the stack's consented flag, which runOnce() sets. Timers move only when a test advances
 * clock_, while spinning the event loop gives database and network work real time to finish.
 */
#include "analytics_fixture.h"

#include "app/core/analytics/app_heartbeat.h"
#include "app/core/analytics/error_reporter.h"
#include "app/core/app_error.h"

#include <QRegularExpression>
#include <QSet>

namespace ovra::testing {
namespace {

using std::chrono::seconds;

// Returns a marker for a missing key, so a failed comparison tells an absent property from an
// empty one.
QString propertyOf(const AnalyticsEvent &event, const QString &key) {
  for (const auto &p : event.properties) {
    if (p.key == key) return p.value;
  }
  return QStringLiteral("<absent>");
}

class AnalyticsTrackerTest : public AnalyticsFixture {
 protected:
  AnalyticsTracker &tracker() { return stack_->tracker; }

  // The consented start as the shell runs it: the one-shot flag, then hooks that reach this stack's
  // tracker.
  bool startConsented(AnalyticsTrackHook trackHook = {}) {
    // The hook keeps this raw pointer after the function returns, so it is valid only as long as
    // stack_ holds the same object.
    AnalyticsStack *stack = stack_.get();
    // A repeated start leaves here, before it can touch the hooks or the upload timer.
    if (!stack->runOnce()) return false;
    if (!trackHook) {
      trackHook = [stack](const QString &name, const EventPropertyMap &properties) {
        stack->tracker.track(name, properties);
      };
    }
    // The fixed route is what error reports carry as their route property later on.
    startConsentedAnalytics(stack->tracker, std::move(trackHook),
                            [] { return std::optional<QString>(QStringLiteral("/home")); });
    return true;
  }

  // Returns all pending events, up to the default limit of 200, not just the expected number. With
  // 0 expected the wait ends at once, so the short spin is what gives an unwanted event time to
  // appear.
  std::vector<AnalyticsEvent> storedAfterSettling(std::size_t expected) {
    EXPECT_TRUE(waitUntil([&] { return pending().size() >= expected; })) << "expected " << expected;
    spinEventLoop(20);  // anything beyond the expected count would show up now
    return pending();
  }

  // Keyed by name so that storage order doesn't matter. Only the first property's value is kept,
  // and an event without properties gets a null string.
  QMultiMap<QString, QString> namesAndFirstProperty(const std::vector<AnalyticsEvent> &events) {
    QMultiMap<QString, QString> out;
    for (const auto &e : events) out.insert(e.name, e.properties.empty() ? QString() : e.properties[0].value);
    return out;
  }

  void TearDown() override {
    // The hooks go first because they point into the stack, which the base TearDown destroys.
    AnalyticsHooks::clearForTesting();
    AnalyticsFixture::TearDown();
  }
};

TEST_F(AnalyticsTrackerTest, NothingBeforeConsentAndTheStartRunsOnce) {
  tracker().track(QStringLiteral("page_view"), {{"tab", "home"}});
  EXPECT_TRUE(storedAfterSettling(0).empty());
  EXPECT_FALSE(AnalyticsHooks::trackHook());

  ASSERT_TRUE(startConsented());
  EXPECT_TRUE(stack_->uploader.hasTimer());
  const auto events = storedAfterSettling(2);
  ASSERT_EQ(events.size(), 2u);
  // Compared as a set: the virtual clock hasn't moved between the two events, so their times can't
  // order them.
  EXPECT_EQ(QSet<QString>({events[0].name, events[1].name}), (QSet<QString>{"app_start", "app_open"}));
  EXPECT_TRUE(events[0].properties.empty());

  // Taken after the first start, so an equal count after the second one shows that no further
  // upload timer was added.
  const int timers = clock_.pendingTimers();
  int secondHookCalls = 0;
  EXPECT_FALSE(startConsented([&](const QString &, const EventPropertyMap &) { ++secondHookCalls; }));
  EXPECT_EQ(clock_.pendingTimers(), timers);
  // Calls whichever hook is installed now. The counter stays at 0 and the event is stored, so the
  // first start's hook is still in place.
  AnalyticsHooks::trackHook()(QStringLiteral("vault_enter"), EventPropertyMap());
  EXPECT_EQ(secondHookCalls, 0);
  EXPECT_EQ(storedAfterSettling(3).size(), 3u);  // two starts' events once, plus vault_enter
}

TEST_F(AnalyticsTrackerTest, DropsSwitchedOffAndUnknownNames) {
  // Gives consent without the start-up events, so the counts below cover only what this test
  // tracks.
  stack_->runOnce();
  setRemote({{"event.collect.enabled", false}});
  tracker().track(QStringLiteral("app_open"));
  setRemote({{"event.collect.enabled", true}});
  // Collection is on again here, so these are refused for their names alone: the match is exact in
  // case and spaces, and an unlisted or empty name is dropped.
  for (const char *name : {"App_Open", "app_open ", "crash_report", ""}) tracker().track(QString::fromLatin1(name));
  EXPECT_TRUE(storedAfterSettling(0).empty());

  tracker().track(QStringLiteral("capacity_view"));
  const auto events = storedAfterSettling(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, QStringLiteral("capacity_view"));
}

TEST_F(AnalyticsTrackerTest, StampsIdsContextAndCleanedProperties) {
  stack_->runOnce();
  EventPropertyMap properties = EventPropertyMap::object();
  // Of these four properties two survive: tab is trimmed and seconds becomes the text 60, while
  // the magnet link and the file name are removed.
  properties["tab"] = "  transfer ";
  properties["seconds"] = 60;
  properties["route"] = "magnet:?xt=urn:btih:abc";
  properties["file_name"] = "a.mkv";
  tracker().track(QStringLiteral("page_view"), properties);
  // The user id belongs to the moment of tracking: set between the two events, it appears on the
  // login but not on the earlier page view.
  awaitTask(sessions_.setCurrentUserId(QStringLiteral("u-9")));
  // Gives the two events different times, which the sort below relies on to tell them apart.
  clock_.advance(seconds(1));
  tracker().track(QStringLiteral("login"), {{"source", "password"}});

  auto events = storedAfterSettling(2);
  ASSERT_EQ(events.size(), 2u);
  std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.occurredAt < b.occurredAt; });
  const AnalyticsEvent &view = events[0];
  const AnalyticsEvent &login = events[1];

  EXPECT_EQ(view.name, QStringLiteral("page_view"));
  EXPECT_EQ(view.properties.size(), 2u);
  EXPECT_EQ(propertyOf(view, QStringLiteral("tab")), QStringLiteral("transfer"));
  EXPECT_EQ(propertyOf(view, QStringLiteral("seconds")), QStringLiteral("60"));
  EXPECT_EQ(view.userId, std::nullopt);  // nobody signed in yet: stored and queued anyway
  EXPECT_EQ(login.userId, QStringLiteral("u-9"));

  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  const QRegularExpression uuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  for (const auto &e : events) {
    EXPECT_TRUE(uuid.match(e.eventId).hasMatch()) << e.eventId.toStdString();
    EXPECT_EQ(e.sessionId, tracker().sessionId());
    EXPECT_EQ(e.platform, QStringLiteral("linux"));
    EXPECT_EQ(e.appVersion, QStringLiteral("1.0.0+7"));
    EXPECT_TRUE(e.deviceId.has_value() && !e.deviceId->isEmpty());
    EXPECT_EQ(e.attempts, 0);
    EXPECT_EQ(e.networkType, std::nullopt);
  }
  EXPECT_NE(view.eventId, login.eventId);
  EXPECT_EQ(view.deviceId, login.deviceId);
  EXPECT_TRUE(uuid.match(tracker().sessionId()).hasMatch());
}

TEST_F(AnalyticsTrackerTest, QueueWaitsForFiveQuietSecondsBeforeAPass) {
  signIn();
  stack_->runOnce();
  tracker().track(QStringLiteral("task_pause"), {{"source", "transfer"}});
  // The event is stored in real time, so the flush must be scheduled before the virtual clock
  // moves; otherwise the five seconds would start too late.
  ASSERT_TRUE(waitUntil([&] { return stack_->queue.hasPendingFlush(); }));
  clock_.advance(seconds(3));
  tracker().track(QStringLiteral("task_resume"), {{"source", "transfer"}});
  ASSERT_TRUE(waitUntil([&] { return pending().size() == 2; }));

  clock_.advance(seconds(3));  // 6 s after the first, 3 s after the second: postponed
  spinEventLoop(20);
  EXPECT_EQ(uploadRequests(), 0);

  // The second event at 3 s moved the flush from 5 s to 8 s. The clock now reaches 8 s, and one
  // request carries both events.
  clock_.advance(seconds(2));
  ASSERT_TRUE(waitUntil([&] { return uploadRequests() == 1 && pending().empty(); }));
  EXPECT_EQ(receivedIds().size(), 2);
}

TEST_F(AnalyticsTrackerTest, FailedStoreLosesOnlyThatEventAndSchedulesNothing) {
  // Without its table every insert and read fails inside SQLite, which exercises the real error
  // path.
  stack_->database->runBlocking([](db::Connection &c) { c.execute(QStringLiteral("DROP TABLE analytics_events")); });
  awaitTask(stack_->queue.enqueue(event(QStringLiteral("lost"))));
  EXPECT_FALSE(stack_->queue.hasPendingFlush());
  // One failure is logged twice, once by the repository and once by the store above it.
  EXPECT_EQ(logs_->find(QStringLiteral("enqueue event failed"), QStringLiteral("analytics.repository")).size(), 1u);
  EXPECT_EQ(logs_->find(QStringLiteral("enqueue analytics event failed"), QStringLiteral("analytics.store")).size(),
            1u);
  EXPECT_TRUE(pending().empty());  // reading fails too, and gives nothing rather than an error
  EXPECT_TRUE(logs_->contains(QStringLiteral("read pending events failed")));
}

struct IntervalCase {
  const char *label;
  nlohmann::json remote;  // null: the key is left out
  int expectedSeconds;
};

class UploadIntervalTest : public AnalyticsTrackerTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(UploadIntervalTest, PeriodIsReadOnceAndHeldInRange) {
  // A null case sets nothing, so the interval comes from the built-in defaults.
  if (!GetParam().remote.is_null()) setRemote({{"event.upload.intervalSeconds", GetParam().remote}});
  tracker().startUploadTimer();
  ASSERT_EQ(clock_.pendingTimers(), 1);
  EXPECT_EQ(*clock_.nextDue() - clock_.now(), std::chrono::microseconds(seconds(GetParam().expectedSeconds)));

  // 7 is within the range and would be accepted on a first start. The second call must neither add
  // a timer nor change the running period.
  setRemote({{"event.upload.intervalSeconds", 7}});
  tracker().startUploadTimer();
  EXPECT_EQ(clock_.pendingTimers(), 1);
  EXPECT_EQ(*clock_.nextDue() - clock_.now(), std::chrono::microseconds(seconds(GetParam().expectedSeconds)));
}

// Values are held between 5 and 3600 seconds: 1 becomes 5 and 10000 becomes 3600. Numeric text is
// read as a number, other text falls back to 30. Labels become test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Intervals, UploadIntervalTest,
                         ::testing::Values(IntervalCase{"missing", nullptr, 30}, IntervalCase{"one", 1, 5},
                                           IntervalCase{"huge", 10000, 3600}, IntervalCase{"text", "abc", 30},
                                           IntervalCase{"numeric_text", "45", 45}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(AnalyticsTrackerTest, TimerTicksRunPasses) {
  signIn();
  // Stored directly rather than through the queue, so no queued flush can start the pass that the
  // timer has to start.
  store({event(QStringLiteral("waiting"))});
  tracker().startUploadTimer();
  clock_.advance(seconds(29));
  spinEventLoop(20);
  EXPECT_EQ(uploadRequests(), 0);
  clock_.advance(seconds(1));
  EXPECT_TRUE(waitUntil([&] { return uploadRequests() == 1 && pending().empty(); }));
}

TEST_F(AnalyticsTrackerTest, HomeShellTracksTabThenHeartbeatsAfterConsentOnly) {
  AnalyticsStack *stack = stack_.get();
  AppHeartbeat beforeConsent([stack] { return &stack->tracker; }, clock_);
  beforeConsent.start(2);
  clock_.advance(seconds(60));
  EXPECT_TRUE(storedAfterSettling(0).empty());  // ticks run, the tracker discards them

  stack_->runOnce();
  AppHeartbeat heartbeat([stack] { return &stack->tracker; }, clock_);
  heartbeat.start(0);
  // This heartbeat started at 60 s, so the clock now reads 119 s: the earlier one ticked at 60 s,
  // before consent, and both are next due at 120 s.
  clock_.advance(seconds(59));
  EXPECT_EQ(namesAndFirstProperty(storedAfterSettling(1)), (QMultiMap<QString, QString>{{"page_view", "home"}}));
  // One period after each start: the earlier shell keeps ticking and is now recorded too.
  clock_.advance(seconds(1));
  const auto events = namesAndFirstProperty(storedAfterSettling(3));
  EXPECT_EQ(events.size(), 3);
  EXPECT_EQ(events.values(QStringLiteral("app_heartbeat")), (QList<QString>{"60", "60"}));
}

TEST_F(AnalyticsTrackerTest, TabIndexesMapToTheirNames) {
  stack_->runOnce();
  // Eight indexes produce six events, one for each tab name; the other two record nothing.
  for (int index = -1; index <= 6; ++index) AppHeartbeat::trackTabView(&tracker(), index);
  const auto events = storedAfterSettling(6);
  QSet<QString> tabs;
  for (const auto &e : events) tabs.insert(propertyOf(e, QStringLiteral("tab")));
  EXPECT_EQ(events.size(), 6u);
  EXPECT_EQ(tabs, (QSet<QString>{"home", "cloud", "transfer", "mine", "welfare", "announcements"}));
}

TEST_F(AnalyticsTrackerTest, ErrorReportsBecomeEventsOnceConsented) {
  const auto error = ErrorReporter::thrown(AppError::create(AppErrorCode::databaseFailure, QStringLiteral("坏了")));
  // No track hook is installed before the consented start, so this report leaves no event, and it
  // isn't replayed later.
  ErrorReporter::reportPageError(error, std::nullopt);
  EXPECT_TRUE(storedAfterSettling(0).empty());

  ASSERT_TRUE(startConsented());
  ErrorReporter::reportPageError(error, std::nullopt);
  // Two start-up events plus two from the single report: one for the page and one for the kind of
  // error.
  const auto events = storedAfterSettling(4);
  QMultiMap<QString, QString> names;
  for (const auto &e : events) {
    if (e.name.endsWith(QStringLiteral("_error"))) {
      EXPECT_EQ(propertyOf(e, QStringLiteral("route")), QStringLiteral("/home"));
      EXPECT_EQ(propertyOf(e, QStringLiteral("source")), QStringLiteral("page"));
      EXPECT_EQ(propertyOf(e, QStringLiteral("error_code")), QStringLiteral("DATABASE_FAILURE"));
    }
    names.insert(e.name, {});
  }
  // keys() is sorted and repeats a key for each entry, so this also proves that each name was
  // stored once.
  EXPECT_EQ(names.keys(), (QStringList{"app_open", "app_start", "database_error", "page_load_error"}));
}

}  // namespace
}  // namespace ovra::testing
