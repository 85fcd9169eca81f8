// The message and feedback pages in the routed app, against the fake service over a real socket.

#include "pages_fixture.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/core/net/session_store.h"
#include "app/messages/domain/feedback_providers.h"
#include "app/messages/ui/message_centre_page.h"
#include "app/messages/ui/message_detail_page.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/pill_button.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace ovra::pages_test {
namespace {

// Takes the links the app hands to the system browser.
class OpenedLinkCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // QDesktopServices calls this by the name given as a string to setUrlHandler, so it has to
  // remain a slot and a rename must be made in both places.
  void open(const QUrl &url) { opened.append(url); }
};

// Delivers a left press and release straight to the widget's centre, without a hit test, so a
// widget that is covered or scrolled out of view gets them too. Both are handled before this
// returns; the release reports no held button, as a real one does.
void tap(QWidget *widget) {
  const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

// The id contains a slash and a blank on purpose. Put raw into a path, the slash would begin a new
// segment; encoded it is "a%2Fb%20c", expected both in the route and in the request that marks the
// message read.
TEST_F(PagesFixture, AnUnreadMessageOpensUnderItsEncodedIdAndIsMarkedReadOnce) {
  service.state().messages = nlohmann::json::array({{{"id", "a/b c"},
                                                     {"type", "SYSTEM"},
                                                     {"title", "公告一"},
                                                     {"body", "【说明】\n正文"},
                                                     {"read", false},
                                                     {"publishedAt", "2026-12-10T00:00:00Z"}}});
  const QString tileName = QStringLiteral("message_centre_tile_a/b c");
  const QString readPath = QStringLiteral("/api/v1/messages/a%2Fb%20c/read");
  // Compares the path as it was sent, still encoded, since decoding would hide a slash that was
  // never escaped. Each match adds one to the count.
  const auto marks = [this, readPath] {
    int n = 0;
    for (const testing::FakeRequest &request : service.received())
      n += request.method == "POST" && request.encodedPath == readPath;
    return n;
  };
  // The row as shown now (a list drawn again leaves its old rows until they are deleted).
  const auto shownTile = [this, tileName]() -> QWidget * {
    for (QWidget *tile : app->findChildren<QWidget *>(tileName)) {
      if (tile->isVisible()) return tile;
    }
    return nullptr;
  };
  // The title of the detail page on screen, or an empty string. Both the page and its label must
  // be visible, so a page that lingers in the tree after the pop is not mistaken for the one
  // opened next.
  const auto detailTitle = [this]() -> QString {
    for (auto *page : app->findChildren<MessageDetailPage *>()) {
      for (auto *title : page->findChildren<QLabel *>(QStringLiteral("message_detail_title"))) {
        if (page->isVisible() && title->isVisible()) return title->text();
      }
    }
    return QString();
  };

  router().go(QStringLiteral("/messages"));
  ASSERT_TRUE(waitUntil([&] { return shownTile() != nullptr; }));
  ASSERT_NE(find<QWidget>(QStringLiteral("message_centre_mark_all_read")), nullptr);
  EXPECT_TRUE(find<QWidget>(QStringLiteral("message_centre_mark_all_read"))->isVisibleTo(app.get()));
  tap(shownTile());
  ASSERT_TRUE(waitUntil([&] { return router().currentLocation() == QStringLiteral("/messages/a%2Fb%20c"); }));
  const bool shown = waitUntil([&] { return detailTitle() == QStringLiteral("公告一"); });
  ASSERT_TRUE(shown);
  // The read request travels apart from the title's display, so its arrival is awaited separately.
  ASSERT_TRUE(waitUntil([&] { return marks() == 1; }));

  // Back in the centre the row is read and the chip is gone; opening it again sends nothing.
  router().pop();
  // The chip must still exist but be hidden, and the row must have lost its dot. Both are looked
  // up anew on every try because the list may be redrawn meanwhile.
  ASSERT_TRUE(waitUntil([&] {
    QWidget *tile = shownTile();
    QWidget *chip = find<QWidget>(QStringLiteral("message_centre_mark_all_read"));
    return tile && !tile->findChild<QWidget *>(QStringLiteral("message_unread_dot")) && chip &&
           !chip->isVisibleTo(app.get());
  }));
  tap(shownTile());
  ASSERT_TRUE(waitUntil([&] { return detailTitle() == QStringLiteral("公告一"); }));
  // The predicate never holds, so this wait runs to its limit and gives an unwanted second request
  // time to arrive before the count is checked.
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(marks(), 1);
}

TEST_F(PagesFixture, FeedbackFormFollowsTheTextAndKeepsItWhenTheDailyLimitIsUsedUp) {
  router().go(QStringLiteral("/feedback"));
  ASSERT_TRUE(waitUntil([&] { return find<QPlainTextEdit>(QStringLiteral("feedback_content")) != nullptr; }));
  auto *content = find<QPlainTextEdit>(QStringLiteral("feedback_content"));
  auto *counter = find<QLabel>(QStringLiteral("feedback_counter"));
  auto *missing = find<QLabel>(QStringLiteral("feedback_missing"));
  auto *submit = find<PillButton>(QStringLiteral("feedback_submit"));
  auto *contact = find<QLineEdit>(QStringLiteral("feedback_contact"));
  ASSERT_TRUE(counter && missing && submit && contact);

  content->setPlainText(QStringLiteral("  abcdefghi  "));
  // Only the text inside the outer blanks counts: nine letters here. One character is missing, so
  // the least that can be submitted is ten, and the button stays off.
  EXPECT_EQ(counter->text(), "9/500");
  EXPECT_TRUE(missing->isVisibleTo(app.get()));
  EXPECT_EQ(missing->text(), "还差 1 个字");
  EXPECT_FALSE(submit->isEnabled());

  // Pasted text past the limit is cut at 500 characters.
  content->setPlainText(QString(600, QLatin1Char('x')));
  EXPECT_EQ(counter->text(), "500/500");
  EXPECT_EQ(content->toPlainText().size(), 500);

  // Twelve characters without the outer blanks, enough to submit. The blanks are there to show
  // later that the field keeps them while the request does not.
  content->setPlainText(QStringLiteral("  播放时画面总是会卡住一下  "));
  EXPECT_FALSE(missing->isVisibleTo(app.get()));
  EXPECT_TRUE(submit->isEnabled());
  contact->setText(QStringLiteral("  13800000000 "));

  // Today's submissions are used up: the toast says so and the text stays for later.
  service.state().feedbackDailyLimit = 1;
  // One entry stamped with the present time uses up the limit of one, so the next submission is
  // refused.
  service.state().feedback = nlohmann::json::array(
      {{{"id", "fb-0"},
        {"type", "ISSUE"},
        {"content", "早上的反馈"},
        {"status", "PENDING"},
        {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()}}});
  submit->click();
  ASSERT_TRUE(waitUntil([&] {
    return ToastHost::active() && ToastHost::active()->current() &&
           ToastHost::active()->current()->message == QStringLiteral("今天提交的次数用完了，明天再来");
  }));
  // A click on a disabled button does nothing, so the second submission has to wait until the
  // first has ended and the button is on again.
  ASSERT_TRUE(waitUntil([&] { return submit->isEnabled(); }));
  EXPECT_EQ(content->toPlainText(), QStringLiteral("  播放时画面总是会卡住一下  "));

  // Accepted: the text goes, the contact stays, the history lists the new entry.
  service.state().feedbackDailyLimit = 0;
  // A limit of zero lets this submission through: it means no limit, not none allowed.
  submit->click();
  // The field is emptied only once the service has accepted, so after this wait the request is
  // there to be read. The refused one was received too, which is why the last is taken.
  ASSERT_TRUE(waitUntil([&] { return content->toPlainText().isEmpty(); }));
  EXPECT_EQ(contact->text(), QStringLiteral("  13800000000 "));
  const testing::FakeRequest sent = service.received("/feedback").back();
  const nlohmann::json body = sent.json();
  EXPECT_EQ(body.value("content", ""), "播放时画面总是会卡住一下");
  EXPECT_EQ(body.value("contact", ""), "13800000000");
  // No type was chosen in this test, so this is what the form sends by default.
  EXPECT_EQ(body.value("type", ""), "FEATURE");
  EXPECT_EQ(body.value("platform", ""), "linux");
  EXPECT_EQ(body.value("appVersion", ""), "1.4.2+37");
  // Two items are the seeded entry and the one just accepted.
  ASSERT_TRUE(waitUntil([&] {
    auto *history = find<QWidget>(QStringLiteral("feedback_history"));
    return history && history->findChildren<QWidget *>(QStringLiteral("feedback_history_item")).size() == 2;
  }));
}

// Signed out, a view watching the feedback count (the mine page does) sends nothing: a request would be
// answered 401, and the refresh attempt's announcement would read the user and the count again, forever.
TEST_F(PagesFixture, SignedOutTheFeedbackCountIsZeroWithoutAskingTheService) {
  // The order matters: the session is cleared first, then the user is invalidated so that it is
  // read again without one, and the request log is emptied last so that earlier traffic does not
  // count.
  testing::awaitTask(container->read(sessionStoreProvider)->clear());
  container->invalidate(currentUserProvider);
  service.clearReceived();
  int updates = 0;
  ProviderSubscription watching =
      container->listen(feedbackUnreadCountProvider, [&updates](const AsyncValue<int> &) { ++updates; });
  ASSERT_EQ(testing::awaitTask(container->future(feedbackUnreadCountProvider)), 0);
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(service.count("GET", QStringLiteral("/feedback/unread-count")), 0);
  // A few updates are fine while the value settles; a bound is enough, since an endless refresh
  // would soon pass it during the wait above.
  EXPECT_LT(updates, 5);
}

// The takedown page lives on the service's web host, not on the API's origin.
TEST_F(PagesFixture, TakedownButtonOpensTheCopyrightPageOnTheWebHost) {
  OpenedLinkCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  router().go(QStringLiteral("/feedback"));
  ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>(QStringLiteral("feedback_takedown_go")) != nullptr; }));
  find<QAbstractButton>(QStringLiteral("feedback_takedown_go"))->click();
  // The handler is registered for the whole process, so it is removed once the click has been
  // dealt with; https links opened later would otherwise still be directed to this catcher.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // Comparing the whole list also proves that the link was opened once. There is no wait, so it
  // has to be opened within the click itself.
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://web.orvane.test/copyright"))});
}

}  // namespace
}  // namespace ovra::pages_test

#include "message_pages_test.moc"
