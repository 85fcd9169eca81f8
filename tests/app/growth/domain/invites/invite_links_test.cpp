#include "app/growth/domain/invites/invite_links.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

const QString kLinksHost = QStringLiteral("web.orvane.test");

TEST(InviteLinks, codesFromLinks) {
  struct Case {
    const char *link;
    const char *code;  // nullptr: ignored
  } cases[] = {
      {"OVRA://INVITE?code=%20ab12cd%20", "AB12CD"},  // scheme and host without case; code trimmed, upper-cased
      {"ovra://invite?code=AB1", nullptr},            // three characters
      {"ovra://invite?code=AB-12", nullptr},          // a hyphen
      {"ovra://invite?code=AB%C3%8412", nullptr},     // a non-ASCII letter
      {"ovra://invite?ref=x&code=K9X2", "K9X2"},      // the parameter need not come first in a whole link
      {"ovra://invite", nullptr},
      {"ovra://other?code=AB12", nullptr},
      {"https://web.orvane.test/i/ab12cd", "AB12CD"},
      {"https://WEB.Orvane.TEST/I/ab12cd", "AB12CD"},
      {"https://web.orvane.test/i/ab12cd/", nullptr},  // a third, empty segment
      {"https://web.orvane.test/i/ab12cd/x", nullptr},
      {"https://web.orvane.test/j/ab12cd", nullptr},
      {"http://web.orvane.test/i/ab12cd", nullptr},
      {"https://other.example/i/ab12cd", nullptr},
      {"https://web-orvane.test/i/ab12cd", nullptr},
      {"https://web.orvane.test/i/"
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
       nullptr},  // 33 characters
  };
  for (const Case &c : cases) {
    const std::optional<QString> code = inviteCodeFromUri(QUrl(QString::fromUtf8(c.link)), kLinksHost);
    if (c.code) {
      EXPECT_EQ(code, std::optional<QString>(QString::fromUtf8(c.code))) << c.link;
    } else {
      EXPECT_EQ(code, std::nullopt) << c.link;
    }
  }
}

TEST(InviteLinks, linksInClipboardTexts) {
  struct Case {
    const char *text;
    const char *link;  // nullptr: none found
  } cases[] = {
      {"快来一起用：https://web.orvane.test/i/ab12cd/ 点开就能绑定", "https://web.orvane.test/i/ab12cd"},
      {"HTTPS://WEB.ORVANE.TEST/I/Ab12Cd，复制打开", "https://web.orvane.test/I/Ab12Cd"},
      {"  ovra://invite?code=QWER1234  ", "ovra://invite?code=QWER1234"},
      {"打开 ovra://invite?code=qwer1234xyz 试试", "ovra://invite?code=qwer1234xyz"},
      // A longer run of letters and digits gives its first 32.
      {"见 https://web.orvane.test/i/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
       "https://web.orvane.test/i/ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
      // The app-scheme link with the code not first is found only as the whole text.
      {"ovra://invite?ref=x&code=K9X2", "ovra://invite?ref=x&code=K9X2"},
      {"点这里 ovra://invite?ref=x&code=K9X2", nullptr},
      // The host's dots are literal.
      {"https://webxorvane.test/i/ab12cd", nullptr},
      {"http://web.orvane.test/i/ab12cd", nullptr},
      {"https://web.orvane.test/i/abc", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case &c : cases) {
    const std::optional<QUrl> link = findInviteLink(QString::fromUtf8(c.text), kLinksHost);
    if (c.link) {
      ASSERT_TRUE(link.has_value()) << c.text;
      EXPECT_EQ(link->toString(), QString::fromUtf8(c.link)) << c.text;
    } else {
      EXPECT_FALSE(link.has_value()) << c.text << " gave " << (link ? link->toString().toStdString() : std::string());
    }
  }
  EXPECT_FALSE(findInviteLink(std::nullopt, kLinksHost).has_value());
  // A web link found in a text gives its code through the same reader.
  EXPECT_EQ(inviteCodeFromUri(*findInviteLink(QStringLiteral("x https://web.orvane.test/i/ab12cd/ y"), kLinksHost),
                              kLinksHost),
            std::optional<QString>(QStringLiteral("AB12CD")));
}

}  // namespace
}  // namespace ovra
