#pragma once

// Steps a user takes again and again, built on the driver: each gives false (after printing the screen)
// when the app did not get where the step leads.

#include <QString>

class QListView;

#include "journey.h"

namespace ovra::e2e {

// The shell's tabs by their place in the navigation: 0 首页, 1 云盘, 2 传输.
bool openTab(int index);
// "我的", through the account card at the top of the navigation.
bool openMine();
// From the signed-out mine page: the register form, the code the stand-in issued, and "注册并登录". Ends on
// the mine page of the new account.
bool registerAccount(const RunFolder &run, const QString &email, const QString &password, const QString &nickname);
// From the signed-out mine page: the login form and "登录". Ends on the mine page of the account.
bool signIn(const QString &email, const QString &password);
// From the mine page: "退出登录" and its confirmation. Ends on the signed-out mine page.
bool signOut();
// The name the mine page shows for the signed-in account, "" while it shows none.
QString mineAccountName();
// On the home page: pastes the link into the link field, parses it and saves the result to the cloud list.
// Ends on the resource's folder page.
bool addLinkFromHome(const QString &link);
// On a resource's folder page: ticks exactly these files and starts their download.
bool downloadFiles(const QStringList &fileNames);
// On the transfer page: the visible task list that has a row for this file, or null.
QListView *transferListWith(const QString &fileName);
// On the transfer page: opens the actions of the task of this file and chooses the action with this text.
bool chooseTaskAction(const QString &fileName, const QString &actionText);

}  // namespace ovra::e2e
