// The avatar's picture: presets, the initial letter, and images fetched from the fake service over a
// real socket (plain requests, size-capped, failures fall back to the letter).

#include "app/account/ui/views/user_avatar.h"
#include "app/account/ui/views/avatar_image_loader.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Encodes an 8x8 image of one colour in memory through a QBuffer, so a test can script a real PNG
// body without a file on disk.
QByteArray pngOf(const QColor &color) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class UserAvatarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loader is shared through instance(), so it is emptied first; a picture or failure left
    // by an earlier test would otherwise count as settled here.
    AvatarImageLoader::instance().clear();
    // A zero return means the service did not start. A fatal failure in SetUp makes GoogleTest
    // skip the test body, so no test runs against a dead address.
    ASSERT_NE(service.start(), 0u);
  }
  QString urlOf(const QString &apiPath) const { return service.apiBaseUrl() + apiPath; }
  // Waits until the loader holds either a picture or a failure for exactly this URL. True does not
  // say which of the two it was, and false means the wait ran out.
  bool settled(const QString &url) {
    auto &loader = AvatarImageLoader::instance();
    return testing::waitUntil([&] { return !loader.image(url).isNull() || loader.hasFailed(url); });
  }

  testing::FakeService service;
};

TEST_F(UserAvatarTest, PicturesOfPresetsAndLetters) {
  UserAvatar gem(QStringLiteral("  preset:gem "), QStringLiteral("小明"), UserAvatar::Options{});
  EXPECT_EQ(gem.picture(), UserAvatar::Picture::preset);
  // The gem gradient runs from #C88714 at the top-left corner.
  const QImage drawn = gem.renderPicture(48);
  // Pixel (1, 1) already lies a little way along the gradient, so red may be off by up to 11: 0xC8
  // is 200, and 189 to 211 pass.
  EXPECT_LT(qAbs(qRed(drawn.pixel(1, 1)) - 0xC8), 12);

  // Preset names are case-sensitive, so GEM falls back to the letter. The name is trimmed for both
  // the letter and the accessible name.
  UserAvatar otherCase(QStringLiteral("preset:GEM"), QStringLiteral("  小明"), UserAvatar::Options{});
  EXPECT_EQ(otherCase.picture(), UserAvatar::Picture::initial);
  EXPECT_EQ(otherCase.initialText(), QStringLiteral("小"));
  EXPECT_EQ(otherCase.accessibleName(), QStringLiteral("小明的头像"));

  // This flag is several code points held together by a joiner. The initial must be the whole
  // visible character; taking the first QChar would cut a surrogate pair in half.
  UserAvatar emoji(QString(), QStringLiteral("🏳️‍🌈 旗"), UserAvatar::Options{});
  EXPECT_EQ(emoji.initialText(), QStringLiteral("🏳️‍🌈"));

  UserAvatar nameless(QStringLiteral("preset:"), QStringLiteral("   "), UserAvatar::Options{});
  EXPECT_EQ(nameless.picture(), UserAvatar::Picture::initial);
  EXPECT_TRUE(nameless.initialText().isEmpty());
  EXPECT_EQ(nameless.accessibleName(), QStringLiteral("用户头像"));
}

TEST_F(UserAvatarTest, AServedImageDrawsWithoutTheAccountsToken) {
  service.script("GET", QStringLiteral("/avatars/red.png"),
                 testing::FakeReply::text(200, pngOf(QColor(0xFF, 0, 0)), "image/png"));
  const QString url = urlOf(QStringLiteral("/avatars/red.png"));
  // The widget gets the URL with spaces around it while settled() asks for the bare one, so the
  // wait succeeds only if the avatar trims before loading.
  UserAvatar avatar(QStringLiteral(" ") + url + QStringLiteral(" "), QStringLiteral("小明"), UserAvatar::Options{});
  ASSERT_TRUE(settled(url));
  EXPECT_EQ(avatar.picture(), UserAvatar::Picture::image);
  EXPECT_EQ(QColor(avatar.renderPicture(48).pixel(24, 24)), QColor(0xFF, 0, 0));
  const auto requests = service.received(QStringLiteral("/avatars/red.png"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests.front().header("authorization").isEmpty());
}

TEST_F(UserAvatarTest, FailedOrOversizedImagesShowTheLetter) {
  const struct {
    const char *path;
    testing::FakeReply reply;
  } cases[] = {
      {"/avatars/missing.png", testing::FakeReply::text(404, "not found")},
      {"/avatars/not-an-image.png", testing::FakeReply::text(200, "<html>hello</html>", "text/html")},
      // A valid picture followed by padding past the 5 MiB cap.
      {"/avatars/huge.png",
       testing::FakeReply::text(200, pngOf(Qt::red) + QByteArray(AvatarImageLoader::kMaxBytes + 1, '\0'), "image/png")},
  };
  // Each case has its own path, so one result in the loader can't stand in for another. The huge
  // body begins with a complete PNG, which leaves its size as the reason to refuse it.
  for (const auto &c : cases) {
    service.script("GET", QString::fromLatin1(c.path), c.reply);
    const QString url = urlOf(QString::fromLatin1(c.path));
    UserAvatar avatar(url, QStringLiteral("Zoe"), UserAvatar::Options{});
    ASSERT_TRUE(settled(url)) << c.path;
    // Checked separately because settled() is also true for a picture that loaded.
    EXPECT_TRUE(AvatarImageLoader::instance().hasFailed(url)) << c.path;
    EXPECT_EQ(avatar.picture(), UserAvatar::Picture::initial) << c.path;
    EXPECT_EQ(avatar.initialText(), QStringLiteral("Z")) << c.path;
  }
}

}  // namespace
}  // namespace ovra
