#include "journey_steps.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "app_driver.h"

namespace ovra::e2e {

bool openTab(int index) {
  QWidget* entry = waitForVisible(QStringLiteral("navigation_entry_%1").arg(index));
  if (!entry) return false;
  click(entry);
  return true;
}

bool openMine() {
  QWidget* card = waitForVisible(QStringLiteral("navigation_account_card"));
  if (!card) return false;
  click(card);
  return waitForVisible(QStringLiteral("mine_page")) != nullptr;
}

QString mineAccountName() {
  auto* name = findVisible<QLabel>(QStringLiteral("mineAccountHeaderName"));
  return name ? name->text() : QString();
}

namespace {

bool tickConsent() {
  auto* consent = findVisible<QCheckBox>(QStringLiteral("login_consent_checkbox"));
  if (!consent) return false;
  if (!consent->isChecked()) click(consent);
  return consent->isChecked();
}

bool submitAndReachMine(const QString& expectedName) {
  click(waitForVisible(QStringLiteral("login_submit_button")));
  if (!waitUntil([&] { return mineAccountName() == expectedName; })) {
    qWarning().noquote() << "the mine page does not show" << expectedName << "; the screen holds:\n" << visibleTree();
    return false;
  }
  return true;
}

}  // namespace

bool registerAccount(const RunFolder& run, const QString& email, const QString& password, const QString& nickname) {
  click(waitForVisible(QStringLiteral("signed_out_login_button")));
  auto* modeSwitch = qobject_cast<QAbstractButton*>(waitForVisible(QStringLiteral("login_mode_switch")));
  if (!modeSwitch) return false;
  if (modeSwitch->text() == QStringLiteral("还没有账号？去注册")) click(modeSwitch);
  QWidget* emailField = waitForVisible(QStringLiteral("register_email_input"));
  if (!emailField) return false;
  type(emailField, email);
  if (!tickConsent()) return false;
  QWidget* send = waitForVisible(QStringLiteral("email_code_send_button"));
  if (!send) return false;
  click(send);
  const std::optional<QString> code = waitForEmailCode(run, email, QStringLiteral("register"));
  if (!code) {
    qWarning() << "the stand-in issued no e-mail code for" << email;
    return false;
  }
  type(send->parentWidget(), *code);
  type(waitForVisible(QStringLiteral("login_password_input")), password);
  type(waitForVisible(QStringLiteral("register_nickname_input")), nickname);
  return submitAndReachMine(nickname);
}

bool signIn(const QString& email, const QString& password) {
  click(waitForVisible(QStringLiteral("signed_out_login_button")));
  auto* modeSwitch = qobject_cast<QAbstractButton*>(waitForVisible(QStringLiteral("login_mode_switch")));
  if (!modeSwitch) return false;
  if (modeSwitch->text() != QStringLiteral("还没有账号？去注册")) click(modeSwitch);
  QWidget* emailField = waitForVisible(QStringLiteral("login_email_input"));
  if (!emailField) return false;
  type(emailField, email);
  type(waitForVisible(QStringLiteral("login_password_input")), password);
  if (!tickConsent()) return false;
  click(waitForVisible(QStringLiteral("login_submit_button")));
  if (!waitUntil([] { return !mineAccountName().isEmpty(); })) {
    qWarning().noquote() << "the mine page shows no account; the screen holds:\n" << visibleTree();
    return false;
  }
  return true;
}

bool signOut() {
  QWidget* button = waitForVisible(QStringLiteral("mineSignOutButton"));
  if (!button) return false;
  click(button);
  QWidget* confirm = waitForVisible(QStringLiteral("sign_out_confirm_ok"));
  if (!confirm) return false;
  click(confirm);
  return waitForVisible(QStringLiteral("signed_out_login_button")) != nullptr;
}

bool addLinkFromHome(const QString& link) {
  QWidget* field = waitForVisible(QStringLiteral("link_input"));
  if (!field) return false;
  type(field, link);
  QWidget* parse = waitForVisible(QStringLiteral("parse_button"));
  if (!parse) return false;
  click(parse);
  QWidget* save = waitForVisible(QStringLiteral("parse_result_save"));
  if (!save) return false;
  click(save);
  return waitForVisible(QStringLiteral("resource_folder_page")) != nullptr;
}

bool downloadFiles(const QStringList& fileNames) {
  if (!waitForVisible(QStringLiteral("folder_file_list"))) return false;
  QWidget* select = waitForVisible(QStringLiteral("folder_select_toggle"));
  if (!select) return false;
  click(select);
  for (const QString& name : fileNames)
    if (!clickRowWhenShown(QStringLiteral("folder_file_list"), name)) return false;
  QWidget* download = waitForVisible(QStringLiteral("folder_download_selected"));
  if (!download) return false;
  click(download);
  return true;
}

QListView* transferListWith(const QString& fileName) {
  for (int i = 0; i < 4; ++i) {
    auto* view = findVisible<QListView>(QStringLiteral("transfer_list_%1").arg(i));
    if (hasRow(view, fileName)) return view;
  }
  return nullptr;
}

bool chooseTaskAction(const QString& fileName, const QString& actionText) {
  // The sheet lists the actions of the task as it was when it opened: while the action is not there yet
  // (the task still changing), the sheet is closed and opened again.
  const bool chosen = waitUntil([&] {
    if (QWidget* barrier = findVisible(QStringLiteral("app_sheet_barrier"))) {
      QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
      waitUntil([] { return !findVisible(QStringLiteral("app_sheet_barrier")); }, 5000);
    }
    QListView* list = transferListWith(fileName);
    if (!list || !clickRow(list, fileName)) return false;
    QWidget* action = nullptr;
    if (!waitUntil([&] { return (action = findText(actionText)) != nullptr; }, 3000)) return false;
    click(action);
    return true;
  });
  if (!chosen) qWarning().noquote() << "no action" << actionText << "for" << fileName << "; the screen holds:\n" << visibleTree();
  return chosen;
}

}  // namespace ovra::e2e
