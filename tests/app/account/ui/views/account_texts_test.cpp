// The texts the account screens derive from a user and its avatar value.

#include "app/account/ui/views/account_texts.h"
#include "app/account/domain/auth/user.h"
#include "app/account/ui/views/avatar_preset.h"
#include "app/account/ui/views/deactivate_account_dialog.h"
#include "app/account/ui/views/mine_account_header.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The id is fixed because the labels fall back to it: a user without a usable email is shown as
// "u-42".
User userWith(const QString &nickname, std::optional<QString> email) {
  User user;
  user.id = QStringLiteral("u-42");
  user.nickname = nickname;
  user.email = std::move(email);
  return user;
}

// Two characters of the local part stay when it has three or more, otherwise one: "abc" gives
// "ab***" and "ab" gives "a***". Outer spaces are trimmed first. With nothing before or after the
// @, or no @ at all, the trimmed text comes back unmasked. "a@b@c" is cut at the first @, since
// cutting at the last would keep "a@". The family emoji and "z" count as two characters, so just
// the emoji stays.
TEST(MaskEmailTest, KeepsWholeCharactersOfTheLocalPart) {
  const struct {
    QString input;
    QString expected;
  } cases[] = {
      {QStringLiteral("ab@x.com"), QStringLiteral("a***@x.com")},
      {QStringLiteral("  abcde@x.com "), QStringLiteral("ab***@x.com")},
      {QStringLiteral("abc@x.com"), QStringLiteral("ab***@x.com")},
      {QStringLiteral("a@x.com"), QStringLiteral("a***@x.com")},
      {QStringLiteral("@x.com"), QStringLiteral("@x.com")},
      {QStringLiteral("abc@"), QStringLiteral("abc@")},
      {QStringLiteral(" no-at-sign "), QStringLiteral("no-at-sign")},
      {QStringLiteral("a@b@c"), QStringLiteral("a***@b@c")},
      // Two emoji of two UTF-16 units each and one of several code points: never half a character.
      {QStringLiteral("😀😀😀@x.com"), QStringLiteral("😀😀***@x.com")},
      {QStringLiteral("👩‍👩‍👧z@x.com"), QStringLiteral("👩‍👩‍👧***@x.com")},
  };
  for (const auto &c : cases) EXPECT_EQ(maskEmail(c.input), c.expected) << c.input.toStdString();
}

TEST(AvatarValueTest, PresetsAndImageAddresses) {
  const struct {
    std::optional<QString> value;
    std::optional<AvatarPreset::Value> preset;
    std::optional<QString> image;
    QString normalised;
  } cases[] = {
      {QStringLiteral("preset:gem"), AvatarPreset::gem, std::nullopt, QStringLiteral("preset:gem")},
      {QStringLiteral("  preset:gem  "), AvatarPreset::gem, std::nullopt, QStringLiteral("preset:gem")},
      {QStringLiteral("preset:Gem"), std::nullopt, std::nullopt, QString()},
      {QStringLiteral("preset:"), std::nullopt, std::nullopt, QString()},
      {QStringLiteral("preset:cloud "), AvatarPreset::cloud, std::nullopt, QStringLiteral("preset:cloud")},
      {QStringLiteral(" https://cdn.example/a.png"), std::nullopt, QStringLiteral("https://cdn.example/a.png"),
       QStringLiteral("https://cdn.example/a.png")},
      {QStringLiteral("http://cdn.example/a.png"), std::nullopt, QStringLiteral("http://cdn.example/a.png"),
       QStringLiteral("http://cdn.example/a.png")},
      {QStringLiteral("ftp://cdn.example/a.png"), std::nullopt, std::nullopt, QString()},
      {QStringLiteral("HTTPS://cdn.example/a.png"), std::nullopt, std::nullopt, QString()},
      {std::nullopt, std::nullopt, std::nullopt, QString()},
  };
  for (const auto &c : cases) {
    const auto preset = AvatarPreset::parse(c.value);
    const std::string label = c.value.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(preset.has_value(), c.preset.has_value()) << label;
    // A difference in presence has already been reported above; this guard keeps an empty optional
    // from being dereferenced.
    if (preset && c.preset) {
      EXPECT_EQ(preset->value(), *c.preset) << label;
    }
    EXPECT_EQ(avatarImageUrl(c.value), c.image) << label;
    EXPECT_EQ(normaliseAvatarValue(c.value), c.normalised) << label;
  }
  // toString() gives a name for display in logs and the like, not the stored "preset:gem" form, so
  // the two can't be swapped.
  EXPECT_EQ(AvatarPreset::parse(QStringLiteral("preset:gem"))->toString(), QStringLiteral("AvatarPreset.gem"));
}

// Covers the fallbacks when the nickname, the email or the whole user is missing.
TEST(AccountTextsTest, NamesLettersAndAccountLines) {
  // The nickname starts with a space and an emoji joined from four people. The letter must be that
  // entire emoji, taken after trimming.
  const User emoji = userWith(QStringLiteral(" 👨‍👩‍👧‍👦家 "), std::nullopt);
  EXPECT_EQ(avatarLetter(&emoji), QStringLiteral("👨‍👩‍👧‍👦"));
  EXPECT_EQ(accountLabel(&emoji), QStringLiteral("账号 ID u-42"));
  EXPECT_EQ(releasedIdentifierLabel(&emoji), QStringLiteral("账号标识释放"));

  // A nickname of spaces counts as none, so name and letter are the same as for no user at all.
  // The email is trimmed before masking: "reader" has six characters and keeps "re".
  const User spaces = userWith(QStringLiteral("   "), QStringLiteral(" reader@example.com "));
  EXPECT_EQ(accountDisplayName(&spaces), QStringLiteral("未登录"));
  EXPECT_EQ(avatarLetter(&spaces), QStringLiteral("O"));
  EXPECT_EQ(accountLabel(&spaces), QStringLiteral("re***@example.com"));
  EXPECT_EQ(releasedIdentifierLabel(&spaces), QStringLiteral("邮箱释放"));

  // These helpers accept a null pointer, which stands for nobody being signed in.
  EXPECT_EQ(accountDisplayName(nullptr), QStringLiteral("未登录"));
  EXPECT_EQ(accountLabel(nullptr), QStringLiteral("登录后可查看账号信息"));
  EXPECT_EQ(avatarLetter(nullptr), QStringLiteral("O"));

  // A blank email counts as a missing one, so both labels fall back to the wording for an account
  // without email, while the nickname still gives the letter.
  const User blankEmail = userWith(QStringLiteral("小明"), QStringLiteral("  "));
  const DeactivationLabels labels = DeactivationLabels::of(&blankEmail);
  EXPECT_EQ(labels.accountLabel, QStringLiteral("账号 ID u-42"));
  EXPECT_EQ(labels.avatarLetter, QStringLiteral("小"));
  EXPECT_EQ(labels.releasedIdentifierLabel, QStringLiteral("账号标识释放"));
}

// The level follows the account line after a dot. Its name is trimmed, and a blank name must leave
// "Lv3" without a trailing space.
TEST(AccountTextsTest, HeaderSubtitleAddsTheAccountLevel) {
  const User user = userWith(QStringLiteral("小明"), QStringLiteral("ab@x.com"));
  EXPECT_EQ(MineAccountHeader::subtitle(&user, std::nullopt), QStringLiteral("a***@x.com"));
  EXPECT_EQ(MineAccountHeader::subtitle(&user, AccountLevel{3, QStringLiteral(" 探索者 ")}),
            QStringLiteral("a***@x.com · Lv3 探索者"));
  EXPECT_EQ(MineAccountHeader::subtitle(&user, AccountLevel{3, QStringLiteral("  ")}),
            QStringLiteral("a***@x.com · Lv3"));
}

// The text is five UTF-16 units but three characters: "e" with its combining accent, "a", and an
// emoji of two units. Taking one character therefore returns two units. Asking for more than there
// is gives the whole text, and an empty text stays empty.
TEST(AccountTextsTest, GraphemeHelpersNeverSplitACharacter) {
  EXPECT_EQ(graphemeCount(QStringLiteral("e\u0301a😀")), 3);
  EXPECT_EQ(leftGraphemes(QStringLiteral("e\u0301a😀"), 1), QStringLiteral("e\u0301"));
  EXPECT_EQ(leftGraphemes(QStringLiteral("ab"), 5), QStringLiteral("ab"));
  EXPECT_EQ(firstGrapheme(QString()), QString());
}

}  // namespace
}  // namespace ovra
