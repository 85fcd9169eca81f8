/*
 * Checks the forms an analytics event takes outside its own fields: the upload JSON, equality with
 * its hash, and the text form. Each test builds a fresh sampleEvent() and changes only the fields
 * it is about, so the rest stay as known values. The JSON is compared as dumped text, which makes
 * key order and left-out keys part of the expectation.
 */
#include "app/core/analytics/analytics_event.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace ovra {
namespace {

AnalyticsEvent sampleEvent() {
  AnalyticsEvent event;
  event.eventId = QStringLiteral("7f1c0c5e-3f56-4c1b-9a39-2d1a0c9b8e11");
  event.name = QStringLiteral("page_view");
  event.occurredAt = QDateTime(QDate(2025, 1, 31), QTime(8, 15, 0), QTimeZone::utc());
  event.userId = QStringLiteral("u-1");
  event.deviceId = QStringLiteral("d-1");
  event.sessionId = QStringLiteral("s-1");
  event.platform = QStringLiteral("linux");
  event.appVersion = QStringLiteral("1.0.0+1");
  event.properties = {{QStringLiteral("tab"), QStringLiteral("home")},
                      {QStringLiteral("route"), QStringLiteral("/home")}};
  event.attempts = 2;
  return event;
}

TEST(AnalyticsEventUpload, WritesKeysInServiceOrderAndKeepsUserLocal) {
  // The sample has a user id and two attempts, and neither appears in the expected text, so this
  // also proves that they stay out of the upload.
  const AnalyticsEvent event = sampleEvent();
  EXPECT_EQ(event.toUploadJson().dump(),
            R"({"eventId":"7f1c0c5e-3f56-4c1b-9a39-2d1a0c9b8e11","name":"page_view","sessionId":"s-1",)"
            R"("deviceId":"d-1","platform":"linux","appVersion":"1.0.0+1","occurredAt":"2025-01-31T08:15:00.000Z",)"
            R"("properties":[{"key":"tab","value":"home"},{"key":"route","value":"/home"}]})");
}

TEST(AnalyticsEventUpload, LeavesOutEmptyContextAndConvertsLocalTimeToUtc) {
  AnalyticsEvent event = sampleEvent();
  // An empty string and an unset optional are treated alike: the key is left out. An empty
  // property list is still written, as [].
  event.sessionId = QString();  // present but empty
  event.deviceId.reset();
  event.platform.reset();
  event.appVersion = QString();
  event.properties.clear();
  // 16:15 in Shanghai is 08:15 UTC.
  event.occurredAt = QDateTime(QDate(2025, 1, 31), QTime(16, 15, 0), QTimeZone("Asia/Shanghai"));
  EXPECT_EQ(event.toUploadJson().dump(), R"({"eventId":"7f1c0c5e-3f56-4c1b-9a39-2d1a0c9b8e11","name":"page_view",)"
                                         R"("occurredAt":"2025-01-31T08:15:00.000Z","properties":[]})");
}

TEST(AnalyticsEventIdentity, DescriptiveFieldsTakeNoPartInEquality) {
  const AnalyticsEvent base = sampleEvent();
  AnalyticsEvent descriptive = base;
  descriptive.platform = QStringLiteral("other");
  descriptive.appVersion.reset();
  descriptive.properties.clear();
  descriptive.lastAttemptAt = base.occurredAt;
  EXPECT_EQ(descriptive, base);
  // Equal events must hash alike, so the hash has to skip the same fields as the comparison;
  // otherwise hashed containers could hold equal events twice.
  EXPECT_EQ(descriptive.hash(), base.hash());

  // Applies one change to a fresh copy of the base, so each expectation below stands for a single
  // field.
  const auto differs = [&](auto change) {
    AnalyticsEvent other = base;
    change(other);
    return !(other == base);
  };
  EXPECT_TRUE(differs([](AnalyticsEvent &e) { e.attempts += 1; }));
  EXPECT_TRUE(differs([](AnalyticsEvent &e) { e.syncedAt = e.occurredAt; }));
  EXPECT_TRUE(differs([](AnalyticsEvent &e) { e.userId.reset(); }));
  EXPECT_TRUE(differs([](AnalyticsEvent &e) { e.occurredAt = e.occurredAt.addSecs(1); }));
}

TEST(AnalyticsEventIdentity, TextFormShowsPendingState) {
  AnalyticsEvent event = sampleEvent();
  EXPECT_EQ(event.toString(),
            QStringLiteral("AnalyticsEvent(7f1c0c5e-3f56-4c1b-9a39-2d1a0c9b8e11, page_view, pending: true)"));
  // Pending is derived from syncedAt: unset in the sample gives true, any time set here gives
  // false.
  event.syncedAt = event.occurredAt;
  EXPECT_TRUE(event.toString().endsWith(QStringLiteral("pending: false)")));
}

}  // namespace
}  // namespace ovra
