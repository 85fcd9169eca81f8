// Loading, empty and error placeholders: what each shows for its inputs and what its buttons do.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

namespace ovra {
namespace {

// Records sign-in page requests for the length of one test.
class LoginOpenerFixture : public ::testing::Test {
 protected:
  // The opener is shared by the whole process, so each test using this fixture installs its own
  // recorder before it builds a view.
  void SetUp() override {
    setLoginPageOpener([this](QWidget *from) { opened.push_back(from); });
  }
  // The recorder captures this fixture, so it has to be replaced before the fixture is destroyed;
  // a later request would otherwise write into a dead vector.
  void TearDown() override { setLoginPageOpener({}); }
  // Holds plain pointers to views that live on the test's stack, so an entry may be compared only
  // while its view still exists.
  std::vector<QWidget *> opened;
};

// The last field decides whether a sign-in button is offered beside retry; the middle one is
// optional advice.
const ViewError kUnauthorized{QStringLiteral("登录已过期，请重新登录"), QStringLiteral("重新登录后即可继续"), true};
const ViewError kNetwork{QStringLiteral("网络连接失败"), QStringLiteral("请检查网络后重试"), false};

using RetryErrorViewTest = LoginOpenerFixture;

// The two buttons must stay independent: retry runs the callback without asking for the login
// page, and sign-in asks for the page without running the callback. The counter is therefore
// checked again after the second click.
TEST_F(RetryErrorViewTest, SignInFailureOffersRetryAndSignIn) {
  int retries = 0;
  // The callback refers to the local counter, which is declared first so that it outlives the
  // view.
  RetryErrorView view(
      kUnauthorized, [&] { ++retries; }, QStringLiteral("重试"));
  EXPECT_EQ(view.messageLabel()->text(), kUnauthorized.message);
  ASSERT_NE(view.adviceLabel(), nullptr);
  EXPECT_EQ(view.adviceLabel()->text(), *kUnauthorized.advice);
  EXPECT_EQ(view.retryButton()->text(), QStringLiteral("重试"));
  ASSERT_NE(view.signInButton(), nullptr);
  EXPECT_EQ(view.signInButton()->text(), QStringLiteral("登录 / 注册"));
  view.retryButton()->click();
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(opened.empty());
  view.signInButton()->click();
  ASSERT_EQ(opened.size(), 1u);
  // The opener receives the whole error view, not the button that was clicked.
  EXPECT_EQ(opened[0], &view);
  EXPECT_EQ(retries, 1);
}

// Covers both forms with and without the optional parts. Advice gets no label when the optional is
// unset, and also none when it is set but holds a default-constructed QString, so having a value
// is not enough to produce a line.
TEST_F(RetryErrorViewTest, FormsAndOptionalLines) {
  struct Case {
    ViewError error;
    bool compact;
    bool advice, signIn;
    qreal icon;
  } cases[] = {
      {kNetwork, false, true, false, 40},
      {kNetwork, true, true, false, 18},
      {{QStringLiteral("出了点问题"), std::nullopt, false}, false, false, false, 40},
      {{QStringLiteral("出了点问题"), QString(), false}, true, false, false, 18},
      {kUnauthorized, true, true, true, 18},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.error.message.toStdString());
    RetryErrorView view(
        k.error, [] {}, QStringLiteral("重新加载"), k.compact);
    EXPECT_EQ(view.adviceLabel() != nullptr, k.advice);
    EXPECT_EQ(view.signInButton() != nullptr, k.signIn);
    EXPECT_EQ(view.iconSize(), k.icon);
    EXPECT_EQ(view.retryButton()->text(), QStringLiteral("重新加载"));
    // The compact form adds no margin of its own and leaves spacing to whatever surrounds it; the
    // full form keeps 32 on each side.
    EXPECT_EQ(view.layout()->contentsMargins(), k.compact ? QMargins() : QMargins(32, 32, 32, 32));
    EXPECT_EQ(bool(view.messageLabel()->alignment() & Qt::AlignLeft), k.compact);
  }
}

// QLabel guesses the format by default and would render these strings as rich text, so both labels
// have to be set to plain text explicitly. The text check adds that the tags are neither stripped
// nor escaped.
TEST_F(RetryErrorViewTest, ServiceTextIsNeverMarkup) {
  RetryErrorView view({QStringLiteral("<b>x</b><img src=y>"), QStringLiteral("<a href=z>z</a>"), false}, [] {});
  EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view.adviceLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("<b>x</b><img src=y>"));
}

using InlineErrorCardTest = LoginOpenerFixture;

// The detail line has an order of preference: an explicit detail wins over the error's advice,
// advice is used when no detail is given, and with neither there is no label. The network error
// shows this twice, first with its advice and then with the sync time in its place.
TEST_F(InlineErrorCardTest, DetailReplacesAdviceAndSignInIsOffered) {
  struct Case {
    ViewError error;
    std::optional<QString> detail;
    const char *shown;  // nullptr: no detail line
    bool signIn;
  } cases[] = {
      {kNetwork, std::nullopt, "请检查网络后重试", false},
      {kNetwork, QStringLiteral("上次同步于 10:20"), "上次同步于 10:20", false},
      {{QStringLiteral("出错了"), std::nullopt, false}, std::nullopt, nullptr, false},
      {kUnauthorized, std::nullopt, "重新登录后即可继续", true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.error.message.toStdString());
    int retries = 0;
    InlineErrorCard card(
        k.error, [&] { ++retries; }, QStringLiteral("重试"), k.detail);
    EXPECT_EQ(card.messageLabel()->text(), k.error.message);
    EXPECT_EQ(card.detailLabel() != nullptr, k.shown != nullptr);
    if (k.shown) {
      EXPECT_EQ(card.detailLabel()->text(), QString::fromUtf8(k.shown));
    }
    EXPECT_EQ(card.signInButton() != nullptr, k.signIn);
    card.retryButton()->click();
    EXPECT_EQ(retries, 1);
    if (k.signIn) {
      EXPECT_EQ(card.signInButton()->text(), QStringLiteral("登录"));
      card.signInButton()->click();
      // The recorder is not cleared between rows, so the newest entry is the one that belongs to
      // this card.
      EXPECT_EQ(opened.back(), &card);
    }
  }
  InlineErrorCard card(kNetwork, [] {});
  // grab() renders the card without showing it. The probe is two pixels below the top edge at
  // mid-width, where the card's own fill is expected rather than text or a button.
  const QImage shot = card.grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 2).rgb(), QColor("#FEE4E2").rgb());
}

// A button needs both a label and an action. The first row has neither, the third has both and
// gets a button, and the fourth has only the label.
TEST(EmptyStateView, ShowsOnlyWhatIsGiven) {
  struct Case {
    const char *title;
    const char *message;
    const char *actionLabel;
    bool hasAction;
    bool expectTitle, expectMessage, expectButton;
  } cases[] = {
      {"暂无公告", "管理员发布的全站公告会出现在这里，下拉可重新同步。", nullptr, false, true, true, false},
      {"", "还没有任务", nullptr, false, false, true, false},
      {"云盘是空的", "", "添加资源", true, true, false, true},
      {"云盘是空的", "", "添加资源", false, true, false, false},  // a label without an action shows no button
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.title);
    int actions = 0;
    EmptyState::Options o;
    o.icon = AppIconRef::line("megaphone");
    o.title = QString::fromUtf8(k.title);
    o.message = QString::fromUtf8(k.message);
    o.actionLabel = k.actionLabel ? QString::fromUtf8(k.actionLabel) : QString();
    // Without an action the field stays unset, which is what the view has to detect; the label
    // alone must not bring up a button that does nothing.
    if (k.hasAction) o.action = [&] { ++actions; };
    EmptyState view(o);
    EXPECT_EQ(view.titleLabel() != nullptr, k.expectTitle);
    EXPECT_EQ(view.messageLabel() != nullptr, k.expectMessage);
    EXPECT_EQ(view.actionButton() != nullptr, k.expectButton);
    if (view.actionButton()) {
      view.actionButton()->click();
      EXPECT_EQ(actions, 1);
    }
  }
}

TEST(EmptyStateView, LineIconSitsInATintedCircleBrandIconDoesNot) {
  EmptyState::Options line;
  line.icon = AppIconRef::line("inbox");
  EmptyState::Options brand;
  brand.icon = AppIconRef::brandIcon("cloud-drive");
  brand.actionLabel = QStringLiteral("添加资源");
  brand.action = [] {};
  // With an action present, this flag picks the button's look: true gives the filled variant and
  // false the tonal one, as the third view below shows.
  brand.primary = true;
  EmptyState a(line), b(brand);
  EXPECT_EQ(a.iconCircle()->size(), QSize(56, 56));
  const QImage lineShot = a.iconCircle()->grab().toImage();
  const QImage brandShot = b.iconCircle()->grab().toImage();
  // Near the circle's rim, inside it but outside the 28-px icon: the primary container fill.
  EXPECT_EQ(lineShot.pixelColor(28, 4).rgb(), QColor("#EEF1FF").rgb());
  // In a 56-pixel circle this point is 26 from the centre (28, 28), still within the radius of 28,
  // so a tint would show here if a brand icon had one.
  EXPECT_NE(brandShot.pixelColor(28, 2).rgb(), QColor("#EEF1FF").rgb());
  EXPECT_EQ(b.actionButton()->property("variant").toString(), QStringLiteral("filled"));
  brand.primary = false;
  EmptyState c(brand);
  EXPECT_EQ(c.actionButton()->property("variant").toString(), QStringLiteral("tonal"));
}

// The compact flag changes four measures together: spinner diameter, stroke, the gap to the text
// and the margin around both. The message and its plain-text format are the same in either form.
TEST(LoadingViewTest, CompactAndFullForms) {
  struct Case {
    bool compact;
    qreal diameter, stroke;
    int gap, around;
  } cases[] = {{true, 20, 2, 8, 16}, {false, 28, 2.5, 16, 32}};
  for (const auto &k : cases) {
    LoadingView view(QStringLiteral("正在读取消息…"), k.compact);
    EXPECT_EQ(view.spinner()->diameter(), k.diameter);
    EXPECT_EQ(view.spinner()->stroke(), k.stroke);
    EXPECT_EQ(view.layout()->spacing(), k.gap);
    EXPECT_EQ(view.layout()->contentsMargins().top(), k.around);
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("正在读取消息…"));
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);
  }
}

// Simulates a pull with the mouse on a list that has no scroll range, so the refresh has to come
// from the drag itself and not from overscrolling a bar.
TEST(ListPlaceholderTest, FillsTheAreaAndCanBePulledWhenNothingScrolls) {
  int refreshes = 0;
  auto *empty =
      new EmptyState(EmptyState::Options{AppIconRef::line("inbox"), QStringLiteral("暂无消息"), {}, {}, {}, false});
  ListPlaceholder list(empty, [&] { ++refreshes; });
  QSignalSpy spy(&list, &ListPlaceholder::refreshRequested);
  list.resize(400, 600);
  list.show();
  // Sizes are settled only once the window is really shown, so the height checks and the drag wait
  // for it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  EXPECT_GE(empty->height(), list.viewport()->height());
  EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);  // nothing scrolls

  // A scroll area takes its mouse input through the viewport, so the events are sent there.
  QWidget *target = list.viewport();
  QTest::mousePress(target, Qt::LeftButton, {}, QPoint(200, 100));
  QTest::mouseMove(target, QPoint(200, 120));
  EXPECT_EQ(refreshes, 0);  // not far enough yet
  // Distance counts from the press at y = 100. The earlier move covered 20 and fired nothing; this
  // one goes 5 past the threshold and fires, and the next, 30 past it, must not fire again.
  QTest::mouseMove(target, QPoint(200, 100 + ListPlaceholder::kPullDistance + 5));
  QTest::mouseMove(target, QPoint(200, 100 + ListPlaceholder::kPullDistance + 30));
  QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(200, 190));
  EXPECT_EQ(refreshes, 1);  // once per drag
  // Callback and signal report the same pull, so each is expected exactly once.
  EXPECT_EQ(spy.count(), 1);
}

TEST(ListEndMarkerTest, Text) {
  ListEndMarker marker;
  EXPECT_EQ(marker.label()->text(), QStringLiteral("——  已经到底了  ——"));
  // QMargins takes left, top, right, bottom, so the marker has 2 above it and 8 below.
  EXPECT_EQ(marker.layout()->contentsMargins(), QMargins(0, 2, 0, 8));
}

}  // namespace
}  // namespace ovra
