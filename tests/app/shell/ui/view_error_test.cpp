// Failures of the error model turned into what the error views show.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

#include "app/core/user_messages.h"
#include "app/shell/ui/kit.h"  // the one include page authors use
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/view_error.h"

namespace ovra {
namespace {

// Installs an advice text for a few kinds (as the download subsystem does) for one test.
class ViewErrorTest : public ::testing::Test {
 protected:
  // The unauthorized and networkOffline kinds get real advice, authenticationRequired gets only
  // spaces, and other codes get nullopt.
  void SetUp() override {
    setErrorAdviceProvider([](const AppError &e) -> std::optional<QString> {
      if (e.code() == AppErrorCode::unauthorized) return QStringLiteral("重新登录后即可继续");
      if (e.code() == AppErrorCode::networkOffline) return QStringLiteral("请检查网络后重试");
      if (e.code() == AppErrorCode::authenticationRequired) return QStringLiteral("   ");
      return std::nullopt;
    });
    setLoginPageOpener([this](QWidget *) { ++loginOpened; });
  }
  void TearDown() override {
    // Both hooks outlive a single test, and the opener holds the fixture's this pointer. Empty
    // functions replace them here so that no later call reaches a destroyed fixture.
    setErrorAdviceProvider({});
    setLoginPageOpener({});
  }
  // Starts at zero for each test, because the framework builds a new fixture every time.
  int loginOpened = 0;
};

TEST_F(ViewErrorTest, KindsDecideSignInAndAdvice) {
  struct Case {
    AppErrorCode code;
    bool signIn;
    bool advice;
  } cases[] = {
      {AppErrorCode::unauthorized, true, true},
      {AppErrorCode::authenticationRequired, true, false},  // blank advice counts as none
      {AppErrorCode::networkOffline, false, true},
      {AppErrorCode::unknown, false, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(wireCode(k.code).toStdString());
    const AppErrorPtr error = AppError::create(k.code, QStringLiteral("internal text"));
    const ViewError shown = viewErrorFrom(*error);
    EXPECT_EQ(shown.signIn, k.signIn);
    EXPECT_EQ(shown.advice.has_value(), k.advice);
    EXPECT_EQ(shown.message, userMessageFor(*error));
    // isSignInError takes an exception_ptr, so the error is raised and caught to get one. Its
    // answer has to agree with the signIn flag that viewErrorFrom gives for the same error.
    std::exception_ptr thrown;
    try {
      error->raise();
    } catch (...) {
      thrown = std::current_exception();
    }
    EXPECT_EQ(isSignInError(thrown), k.signIn);
  }
}

TEST_F(ViewErrorTest, UnauthorizedInRetryViewOffersSignIn) {
  const AppErrorPtr error = AppError::create(AppErrorCode::unauthorized, QStringLiteral("token expired"));
  int retries = 0;
  RetryErrorView view(
      viewErrorFrom(*error), [&] { ++retries; }, QStringLiteral("重试"));
  // The label shows the user text for the code, not the "token expired" text the error was created
  // with.
  EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("登录状态已失效，请重新登录"));
  ASSERT_NE(view.adviceLabel(), nullptr);
  ASSERT_NE(view.signInButton(), nullptr);
  view.signInButton()->click();
  EXPECT_EQ(loginOpened, 1);
  // The sign-in button must go to the login opener alone. One click gives one opening and leaves
  // the retry callback untouched.
  EXPECT_EQ(retries, 0);
}

TEST_F(ViewErrorTest, AnyThrownValueGetsAUserMessage) {
  // A runtime_error is not an AppError, so this takes the path for foreign exceptions.
  const ViewError shown = viewErrorFrom(std::make_exception_ptr(std::runtime_error("disk I/O error")));
  EXPECT_FALSE(shown.message.isEmpty());
  EXPECT_FALSE(shown.message.contains(QStringLiteral("disk I/O")));  // internal texts stay internal
  EXPECT_FALSE(shown.signIn);
}

}  // namespace
}  // namespace ovra
