// The deactivation dialog: confirmable only with the acknowledgement and a non-empty password (by the
// button and by the keyboard alike), the password handed back exactly as typed, none on cancel.

#include "app/account/ui/views/deactivate_account_dialog.h"
#include "support/fake_service/await_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Written out by hand, so these tests don't depend on how the labels are derived from a user.
DeactivationLabels labelsWithoutEmail() {
  return DeactivationLabels{QStringLiteral("账号 ID u-42"), QStringLiteral("小"), QStringLiteral("账号标识释放")};
}

// Opens the dialog over a window, runs `act` on it once it is shown, and gives what the dialog returned.
template <class Act>
std::optional<QString> answerOf(Act act) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // A QCoro task starts running when it is called, not when it is awaited, so the dialog already
  // exists as a child of the window on the next line.
  QCoro::Task<std::optional<QString>> asked = DeactivateAccountDialog::open(&window, labelsWithoutEmail());
  auto *dialog = window.findChild<DeactivateAccountDialog *>();
  EXPECT_NE(dialog, nullptr);
  if (!dialog) return std::nullopt;
  act(*dialog);
  // An action that leaves the dialog open would keep the task waiting for good, so the dialog is
  // dismissed here. A confirmed dialog is already hidden and keeps its answer.
  if (dialog->isVisible()) dialog->reject();
  return testing::awaitTask(std::move(asked));
}

QLineEdit *passwordOf(QWidget &dialog) {
  return dialog.findChild<QLineEdit *>(QStringLiteral("deactivatePasswordField"));
}
QPushButton *confirmOf(QWidget &dialog) {
  return dialog.findChild<QPushButton *>(QStringLiteral("deactivate_confirm_button"));
}

// Takes each condition away in turn: first a password without the tick, then the tick without a
// password. Return is pressed each time because it reaches the dialog by another path than the
// disabled button. The last Return confirms, and the three spaces must come back untrimmed.
TEST(DeactivateDialogTest, ConfirmNeedsBothTheTickAndAPassword) {
  const auto answer = answerOf([](DeactivateAccountDialog &dialog) {
    QLineEdit *password = passwordOf(dialog);
    QCheckBox *tick = dialog.findChild<QCheckBox *>(QStringLiteral("deactivate_acknowledge"));
    password->setText(QStringLiteral("secret-1"));
    EXPECT_FALSE(confirmOf(dialog)->isEnabled());
    QTest::keyClick(password, Qt::Key_Return);  // the keyboard's submit does nothing either
    EXPECT_TRUE(dialog.isVisible());

    tick->setChecked(true);
    password->clear();
    EXPECT_FALSE(confirmOf(dialog)->isEnabled());
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    // Spaces count: the password is tested and sent as typed.
    password->setText(QStringLiteral("   "));
    EXPECT_TRUE(confirmOf(dialog)->isEnabled());
    QTest::keyClick(password, Qt::Key_Return);
  });
  EXPECT_EQ(answer, QStringLiteral("   "));
}

// The click goes to the label beside the checkbox, so the text has to pass it on. The spaces
// around the password must survive the way through the button too.
TEST(DeactivateDialogTest, TappingTheTextTicksAndTheButtonConfirms) {
  const auto answer = answerOf([](DeactivateAccountDialog &dialog) {
    passwordOf(dialog)->setText(QStringLiteral(" pass word "));
    auto *text = dialog.findChild<QLabel *>(QStringLiteral("deactivate_acknowledge_text"));
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(dialog.state().acknowledged);
    QTest::mouseClick(confirmOf(dialog), Qt::LeftButton);
  });
  EXPECT_EQ(answer, QStringLiteral(" pass word "));
}

// The first dialog is filled in and ticked, so it could have been confirmed; cancelling must still
// drop the password. The second is closed with Escape, which a QDialog treats as a rejection.
TEST(DeactivateDialogTest, CancelOrDismissGiveNothing) {
  EXPECT_EQ(answerOf([](DeactivateAccountDialog &dialog) {
              passwordOf(dialog)->setText(QStringLiteral("secret-1"));
              dialog.findChild<QCheckBox *>(QStringLiteral("deactivate_acknowledge"))->setChecked(true);
              QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("deactivate_cancel_button")),
                                Qt::LeftButton);
            }),
            std::nullopt);
  EXPECT_EQ(answerOf([](DeactivateAccountDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }), std::nullopt);
}

// The tooltip names what the next click does, so it changes together with the echo mode. The
// answer is of no interest here, and answerOf() dismisses the dialog that is left open.
TEST(DeactivateDialogTest, TheVisibilityToggleShowsThePassword) {
  answerOf([](DeactivateAccountDialog &dialog) {
    auto *toggle = dialog.findChild<QPushButton *>(QStringLiteral("deactivate_password_visibility"));
    EXPECT_EQ(passwordOf(dialog)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("显示密码"));
    toggle->click();
    EXPECT_EQ(passwordOf(dialog)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("隐藏密码"));
  });
}

TEST(DeactivateDialogTest, ADialogTakenDownWithItsWindowGivesNothing) {
  // On the heap, because the test has to destroy the window while the question is still open.
  auto *window = new QWidget;
  window->show();
  QCoro::Task<std::optional<QString>> asked = DeactivateAccountDialog::open(window, labelsWithoutEmail());
  passwordOf(*window->findChild<DeactivateAccountDialog *>())->setText(QStringLiteral("secret-1"));
  // Deleting the window deletes its child dialog without accepting or rejecting it. The waiting
  // task must still finish, and with no password although one was typed.
  delete window;
  EXPECT_EQ(testing::awaitTask(std::move(asked)), std::nullopt);
}

}  // namespace
}  // namespace ovra
