#pragma once

#include "app/account/domain/auth/auth_test_support.h"
#include "app/account/ui/pages/account_page_services.h"
#include "app/account/ui/views/account_page_parts.h"
#include "support/clock/fake_clock.h"
#include "support/wait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ovra::pages_test {

// The account's services as in AuthFixture, with the pages' own parts: a fake clock for their timers,
// and records of what the pages asked of the app around them.
class PagesFixture : public auth_test::AuthFixture {
 protected:
  AccountPageServices pageServices() {
    AccountPageServices services;
    AuthService *service = auth.get();
    services.auth = [service] { return std::shared_ptr<AuthService>(service, [](AuthService *) {}); };
    services.timers = &clock;
    services.close = [this] { ++closed; };
    services.push = [this](const QString &location) { pushed << location; };
    return services;
  }

  // Real time for the socket and the database worker; the page's timers run on the fake clock.
  static bool waitUntil(const std::function<bool()> &done) { return testing::waitUntil(done); }

  template <class T = QWidget>
  static T *child(QWidget &page, const char *id) {
    T *found = page.findChild<T *>(QString::fromLatin1(id));
    EXPECT_NE(found, nullptr) << id;
    return found;
  }
  static void type(QWidget &page, const char *id, const QString &text) { child<QLineEdit>(page, id)->setText(text); }
  static QString messageOf(QWidget &page, const char *id) {
    auto *label = page.findChild<QLabel *>(QString::fromLatin1(id) + QStringLiteral("_message"));
    return label && !label->isHidden() ? label->text() : QString();
  }
  QString codeFor(const char *purpose, const QString &email) {
    const auto &codes = service.state().emailCodes;
    const std::string key = std::string(purpose) + ":" + email.toLower().toStdString();
    return codes.contains(key) ? QString::fromStdString(codes[key]["code"].get<std::string>()) : QString();
  }

  testing::FakeClock clock;
  int closed = 0;
  QStringList pushed;
};

}  // namespace ovra::pages_test
