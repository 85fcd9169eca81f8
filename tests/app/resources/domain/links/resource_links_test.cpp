// Link kinds, magnet links found in free text, and the fingerprint of a set of links.
#include "app/resources/domain/links/resource_links.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

namespace ovra {
namespace {

// Checks the free functions that work on link text before anything is imported. Table-driven tests
// cover the kind given to a single text and the magnet links cut out of surrounding prose, and a
// large generated text checks that extraction obeys its limit. The last test pins the fingerprint
// to known digests and shows that it depends on the order of the links.
const QString kLinksHash = QStringLiteral("c12fe1c06bba254a9dc9f519b335aa7c1367a88a");
const QString kLinksLink = QStringLiteral("magnet:?xt=urn:btih:") + kLinksHash;

TEST(ResourceLinkKind, ClassifiesByShape) {
  // The .torrent ending is looked for in the path, in any letter case and without query or
  // fragment, so "a.torrent.html" is plain http. A web address that is not a valid URI falls back
  // to http whatever its ending. A magnet link without an xt is unknown.
  const std::vector<std::pair<QString, ResourceLinkKind>> cases{
      {QStringLiteral("https://x.org/files/a.torrent?token=1#top"), ResourceLinkKind::torrentFile},
      {QStringLiteral("HTTP://X.ORG/A.TORRENT"), ResourceLinkKind::torrentFile},
      {QStringLiteral("https://x.org/page.html"), ResourceLinkKind::http},
      {QStringLiteral("https://x.org/a.torrent.html"), ResourceLinkKind::http},
      {QStringLiteral("https://exa mple.org/a.torrent"), ResourceLinkKind::http},  // not a URI at all
      {QStringLiteral("C:\\Downloads\\a.torrent"), ResourceLinkKind::torrentFile},
      {QStringLiteral("abc"), ResourceLinkKind::unknown},
      {QStringLiteral("  "), ResourceLinkKind::unknown},
      {QStringLiteral("magnet:?dn=only-a-name"), ResourceLinkKind::unknown},
      {QStringLiteral(" MAGNET:?XT=URN:BTIH:abc "), ResourceLinkKind::magnet},
  };
  for (const auto &[text, kind] : cases) {
    EXPECT_EQ(classifyResourceLink(text), kind) << text.toStdString();
  }
  EXPECT_EQ(resourceLinkKindName(ResourceLinkKind::torrentFile), QStringLiteral("torrentFile"));
}

TEST(ExtractMagnetLinks, FindsDistinctLinksUpToTheLimit) {
  const QString other = QStringLiteral("magnet:?xt=urn:btih:") + QString(40, u'b');
  // A link runs on until a blank (the ideographic space included), a quote or an angle bracket,
  // and only then loses its closing punctuation. That is why "。" goes when it comes last but stays
  // when more text follows directly. Repeats are dropped by exact text: the upper-case copy counts
  // as a second link.
  const std::vector<std::tuple<QString, qsizetype, QStringList>> cases{
      {QStringLiteral("看这个：") + kLinksLink + QStringLiteral("。"), 20, {kLinksLink}},
      {kLinksLink + QStringLiteral("。后面的字"), 20, {kLinksLink + QStringLiteral("。后面的字")}},
      {QStringLiteral("\"") + kLinksLink + QStringLiteral("\", '") + other + QStringLiteral("'"),
       20,
       {kLinksLink, other}},
      {QStringLiteral("(") + kLinksLink + QStringLiteral("&dn=x)】！？"), 20, {kLinksLink + QStringLiteral("&dn=x")}},
      {kLinksLink + QStringLiteral("\u3000") + other, 20, {kLinksLink, other}},
      {QStringLiteral("<a href=") + kLinksLink + QStringLiteral(">x</a>"), 20, {kLinksLink}},
      {kLinksLink + QStringLiteral(" ") + other, 1, {kLinksLink}},
      {kLinksLink + QStringLiteral("\n") + kLinksLink + QStringLiteral("\n") + kLinksLink.toUpper(),
       20,
       {kLinksLink, kLinksLink.toUpper()}},
      {QStringLiteral("magnet:?dn=nohash magnet:?"), 20, {}},
      {kLinksLink, 0, {}},
      {QString(), 5, {}},
  };
  for (const auto &[text, limit, expected] : cases) {
    EXPECT_EQ(extractMagnetLinks(text, limit), expected) << text.toStdString();
  }
}

TEST(ExtractMagnetLinks, AMebibyteOfLinksStopsAtTheLimit) {
  QString text;
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    // The counter is padded to 40 hex digits, so each link is distinct and complete; the comma
    // before the line break must not end up in the name.
    text += QStringLiteral("magnet:?xt=urn:btih:%1&dn=第%2集，\n").arg(i, 40, 16, QLatin1Char('0')).arg(i);
  }
  const QStringList found = extractMagnetLinks(text, 20);
  ASSERT_EQ(found.size(), 20);
  EXPECT_EQ(found.front(), QStringLiteral("magnet:?xt=urn:btih:%1&dn=第0集").arg(0, 40, 16, QLatin1Char('0')));
  // With a limit above the number of links, each prefix in the text must give one result.
  EXPECT_EQ(extractMagnetLinks(text, 1'000'000).size(), text.count(QStringLiteral("magnet:?")));
}

TEST(LinksFingerprint, IsTheSha256OfTheLinesInOrder) {
  EXPECT_EQ(linksFingerprint({kLinksLink}),
            QStringLiteral("c1b92695f651cdb629162223fd5d1b49f77f910af76ac078cf1ae03048f4ff50"));
  const QString b = QStringLiteral("magnet:?xt=urn:btih:") + QString(40, u'b');
  EXPECT_NE(linksFingerprint({kLinksLink, b}), linksFingerprint({b, kLinksLink}));
  // An empty set still has a fixed digest, not an empty string.
  EXPECT_EQ(linksFingerprint({}), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

}  // namespace
}  // namespace ovra
