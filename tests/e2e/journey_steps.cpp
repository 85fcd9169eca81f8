/*
 * Walks the app's pages as a user would, finding widgets by object name and reporting success as a
 * bool. A step gives up as soon as a widget it expects does not show, so later clicks do not land
 * on the wrong screen. The steps keep no state of their own; the screen is what they share, so
 * order matters: registerAccount and signIn begin on the signed-out mine page, and downloadFiles
 * needs the folder page on which addLinkFromHome ends.
 */
#include "journey_steps.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "app_driver.h"

namespace ovra::e2e {

// Returns after the click without waiting for the tab's page, so the next step must wait for what
// it needs.
bool openTab(int index) {
  QWidget *entry = waitForVisible(QStringLiteral("navigation_entry_%1").arg(index));
  if (!entry) return false;
  click(entry);
  return true;
}

bool openMine() {
  if (!clickWhenShown(QStringLiteral("navigation_account_card"))) return false;
  return waitForVisible(QStringLiteral("mine_page")) != nullptr;
}

// Empty while no account header is visible, which lets the sign-in steps poll it.
QString mineAccountName() {
  auto *name = findVisible<QLabel>(QStringLiteral("mineAccountHeaderName"));
  return name ? name->text() : QString();
}

namespace {

bool tickConsent() {
  auto *consent = findVisible<QCheckBox>(QStringLiteral("login_consent_checkbox"));
  if (!consent) return false;
  // A click on a ticked box would clear it, so it is clicked only when unticked and then read
  // again.
  if (!consent->isChecked()) click(consent);
  return consent->isChecked();
}

bool submitAndReachMine(const QString &expectedName) {
  // If the button never shows, click() ignores the null and the wait below reports the failure.
  click(waitForVisible(QStringLiteral("login_submit_button")));
  if (!waitUntil([&] { return mineAccountName() == expectedName; })) {
    qWarning().noquote() << "the mine page does not show" << expectedName << "; the screen holds:\n" << visibleTree();
    return false;
  }
  return true;
}

// From the signed-out mine page to the login page, in its register or its login form.
bool openLoginForm(bool registering) {
  if (!clickWhenShown(QStringLiteral("signed_out_login_button"))) return false;
  auto *modeSwitch = qobject_cast<QAbstractButton *>(waitForVisible(QStringLiteral("login_mode_switch")));
  if (!modeSwitch) return false;
  const bool showsLogin = modeSwitch->text() == QStringLiteral("还没有账号？去注册");
  // The switch offers the form that is not showing. Its register text therefore means the login
  // form is open: wanting to register then needs a click, wanting to log in does not.
  if (showsLogin == registering) click(modeSwitch);
  return waitForVisible(registering ? QStringLiteral("register_email_input") : QStringLiteral("login_email_input"));
}

}  // namespace

bool registerAccount(const RunFolder &run, const QString &email, const QString &password, const QString &nickname) {
  if (!openLoginForm(true)) return false;
  type(findVisible(QStringLiteral("register_email_input")), email);
  if (!tickConsent()) return false;
  if (!clickWhenShown(QStringLiteral("email_code_send_button"))) return false;
  const std::optional<QString> code = waitForEmailCode(run, email, QStringLiteral("register"));
  if (!code) {
    qWarning() << "the stand-in issued no e-mail code for" << email;
    return false;
  }
  QWidget *send = findVisible(QStringLiteral("email_code_send_button"));
  if (!send) return false;
  // The code field is reached through its neighbour: type() takes the first line edit found under
  // the send button's parent.
  type(send->parentWidget(), *code);
  type(waitForVisible(QStringLiteral("login_password_input")), password);
  type(waitForVisible(QStringLiteral("register_nickname_input")), nickname);
  return submitAndReachMine(nickname);
}

bool signIn(const QString &email, const QString &password) {
  if (!openLoginForm(false)) return false;
  type(findVisible(QStringLiteral("login_email_input")), email);
  type(waitForVisible(QStringLiteral("login_password_input")), password);
  if (!tickConsent()) return false;
  click(waitForVisible(QStringLiteral("login_submit_button")));
  // The nickname is not known here, so any account name counts as signed in, whereas registration
  // waits for the exact one.
  if (!waitUntil([] { return !mineAccountName().isEmpty(); })) {
    qWarning().noquote() << "the mine page shows no account; the screen holds:\n" << visibleTree();
    return false;
  }
  return true;
}

bool signOut() {
  if (!clickWhenShown(QStringLiteral("mineSignOutButton"))) return false;
  if (!clickWhenShown(QStringLiteral("sign_out_confirm_ok"))) return false;
  return waitForVisible(QStringLiteral("signed_out_login_button")) != nullptr;
}

bool addLinkFromHome(const QString &link) {
  QWidget *field = waitForVisible(QStringLiteral("link_input"));
  if (!field) return false;
  type(field, link);
  if (!clickWhenShown(QStringLiteral("parse_button"))) return false;
  if (!clickWhenShown(QStringLiteral("parse_result_save"))) return false;
  return waitForVisible(QStringLiteral("resource_folder_page")) != nullptr;
}

// Succeeds once the download button is clicked; whether a task came of it is for the caller to
// check, for example with taskOf.
bool downloadFiles(const QStringList &fileNames) {
  if (!waitForVisible(QStringLiteral("folder_file_list"))) return false;
  if (!clickWhenShown(QStringLiteral("folder_select_toggle"))) return false;
  for (const QString &name : fileNames)
    if (!clickRowWhenShown(QStringLiteral("folder_file_list"), name)) return false;
  if (!clickWhenShown(QStringLiteral("folder_download_selected"))) return false;
  return true;
}

// Looks through transfer_list_0 to transfer_list_3. Only a visible list can match, so a task in a
// hidden list gives null.
QListView *transferListWith(const QString &fileName) {
  for (int i = 0; i < 4; ++i) {
    auto *view = findVisible<QListView>(QStringLiteral("transfer_list_%1").arg(i));
    if (hasRow(view, fileName)) return view;
  }
  return nullptr;
}

bool chooseTaskAction(const QString &fileName, const QString &actionText) {
  // The sheet lists the actions of the task as it was when it opened: while the action is not there yet
  // (the task still changing), the sheet is closed and opened again.
  const bool chosen = waitUntil([&] {
    // A sheet left from an earlier try is closed first, and its disappearance awaited, so that
    // findText below cannot pick an action from the old one.
    if (QWidget *barrier = findVisible(QStringLiteral("app_sheet_barrier"))) {
      QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
      waitUntil([] { return !findVisible(QStringLiteral("app_sheet_barrier")); }, 5000);
    }
    QListView *list = transferListWith(fileName);
    if (!list || !clickRow(list, fileName)) return false;
    QWidget *action = nullptr;
    // Returning false here starts another try. One try waits up to 5 seconds for closing and 3 for
    // the action, so the default 60 seconds allow about seven; the outer deadline is not checked
    // in the middle of a try.
    if (!waitUntil([&] { return (action = findText(actionText)) != nullptr; }, 3000)) return false;
    click(action);
    return true;
  });
  if (!chosen)
    qWarning().noquote() << "no action" << actionText << "for" << fileName << "; the screen holds:\n" << visibleTree();
  return chosen;
}

}  // namespace ovra::e2e
