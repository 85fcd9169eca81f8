/*
 * Checks the clipboard watcher, the link sheet's state, the link input panel and the parse result
 * state through their callbacks, with no widget created. The fixture stands in for the clipboard
 * and the sheet: a test sets its fields, calls build() and then check(), and reads what the
 * lambdas recorded. What carries over from one watcher to the next is the fingerprint in the
 * settings, so a second build() within a test acts as a restart. The later tests need no watcher
 * and call the state classes directly.
 */
#include "app/resources/resources_test_fixture.h"

#include "app/data/settings_repository.h"
#include "app/resources/domain/links/resource_links.h"
#include "app/resources/ui/clipboard/clipboard_link_sheet.h"
#include "app/resources/ui/clipboard/clipboard_link_watcher_state.h"
#include "app/resources/ui/clipboard/link_input_panel.h"
#include "app/resources/ui/clipboard/resource_files_sheet.h"

#include <QLineEdit>

namespace ovra::restest {
namespace {

// The number becomes the hash, in hex and padded with zeros to 40 digits, so magnetOf(10) ends in
// 39 zeros and an "a". Different numbers give different links.
QString magnetOf(int n) { return QStringLiteral("magnet:?xt=urn:btih:%1").arg(n, 40, 16, QLatin1Char('0')); }

// Numbers start at 1, so the first link in the text is magnetOf(1). Each link has its own line,
// after a title that is not part of it.
QString textWithLinks(int count) {
  QStringList parts;
  for (int i = 1; i <= count; ++i) parts << QStringLiteral("第%1集 ").arg(i) + magnetOf(i);
  return parts.join(QLatin1Char('\n'));
}

class ClipboardWatcherTest : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    settings = std::make_unique<SettingsRepository>(db->localSettingsDao(), clock);
  }
  // The watcher holds a raw pointer to settings and lambdas that capture this fixture, so it goes
  // before the base fixture is torn down.
  void TearDown() override {
    watcher.reset();
    ResourcesFixture::TearDown();
  }

  // May be called more than once in a test: the watcher is replaced while the settings, the
  // clipboard and the recorded lists stay. The lambdas read the fields when they are called, so a
  // test can still change autoDetect or clipboard after build().
  void build() {
    ClipboardLinkWatcherState::Dependencies deps;
    deps.settings = settings.get();
    deps.autoDetectEnabled = [this] { return autoDetect; };
    deps.configuredBatchLimit = [this] { return limit; };
    deps.readClipboard = [this] {
      ++clipboardReads;
      return clipboard;
    };
    deps.clearClipboard = [this] { clipboard.clear(); };
    deps.setDetectedLinks = [this](QStringList links) { detected = links; };
    // With choose unset the task returns nullopt, which is how closing the sheet without a choice
    // looks to the watcher. The links are recorded in both cases.
    deps.openLinkSheet = [this](QStringList links) -> QCoro::Task<std::optional<QStringList>> {
      offered.push_back(links);
      co_return choose ? std::optional<QStringList>(choose(links)) : std::nullopt;
    };
    deps.linkCallback = [this](QString link) -> QCoro::Task<void> {
      // The next sheet only opens once this one has closed.
      EXPECT_FALSE(sheetOpenNow);
      sheetOpenNow = true;
      handed << link;
      sheetOpenNow = false;
      co_return;
    };
    watcher = std::make_unique<ClipboardLinkWatcherState>(std::move(deps));
    watcher->startLoad();
  }
  void check() { awaitTask(watcher->checkClipboard()); }

  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<ClipboardLinkWatcherState> watcher;
  bool autoDetect = true;
  // An empty optional means that no limit is configured, which is different from a limit of 0.
  std::optional<qint64> limit = 20;
  QString clipboard;
  int clipboardReads = 0;
  QStringList detected, handed;
  std::vector<QStringList> offered;
  // Picks from the offered links. Left empty, it makes the sheet close without a choice.
  std::function<QStringList(QStringList)> choose;
  bool sheetOpenNow = false;
};

TEST_F(ClipboardWatcherTest, OffersAtMostTheConfiguredNumberOfLinks) {
  struct Case {
    std::optional<qint64> configured;
    qsizetype offered;
  };
  // The limit is held between 1 and 50: 0 is raised to 1, 80 is cut to 50, and a missing value
  // counts as 20. The text has 60 links, more than the highest limit, so the limit and not the
  // text decides the number.
  for (const Case c : {Case{20, 20}, Case{0, 1}, Case{80, 50}, Case{std::nullopt, 20}}) {
    limit = c.configured;
    build();
    clipboard = textWithLinks(60) + QStringLiteral(" %1").arg(c.offered);  // new text each time
    // The list collects over the whole test, so it is emptied for the size check below to count
    // this case alone.
    offered.clear();
    check();
    // Stops the test here if nothing was offered, since offered[0] below would then be out of
    // range.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].size(), c.offered);
    EXPECT_EQ(offered[0].front(), magnetOf(1));
  }
}

TEST_F(ClipboardWatcherTest, TheSameLinksAreOfferedOnceEvenAfterARestart) {
  build();
  clipboard = magnetOf(1) + QLatin1Char(' ') + magnetOf(2);
  check();
  // The clipboard is unchanged, so the second check must not open the sheet again, even though the
  // first one ended without a choice.
  check();
  EXPECT_EQ(offered.size(), 1u);
  // Closed without choosing: the clipboard and the hint stay.
  EXPECT_FALSE(clipboard.isEmpty());
  EXPECT_EQ(detected.size(), 2);
  // What is stored is a fingerprint of the links in their order, and the links themselves must not
  // end up in the settings.
  const QString stored = awaitTask(settings->readAll()).value().value(QStringLiteral("ui.clipboard.lastHandledLinks"));
  EXPECT_EQ(stored, linksFingerprint({magnetOf(1), magnetOf(2)}));
  EXPECT_FALSE(stored.contains(QStringLiteral("magnet")));

  build();  // a new run reads the stored fingerprint first
  check();
  EXPECT_EQ(offered.size(), 1u);
  // The same links in another order are new.
  clipboard = magnetOf(2) + QLatin1Char(' ') + magnetOf(1);
  check();
  EXPECT_EQ(offered.size(), 2u);
}

TEST_F(ClipboardWatcherTest, NothingHappensWithoutLinksOrWithDetectionOff) {
  build();
  clipboard = QStringLiteral("https://example.com/page 没有链接");
  check();
  EXPECT_TRUE(offered.empty());
  // A text without a magnet link leaves no fingerprint behind; an ordinary web address does not
  // count as a link here.
  EXPECT_TRUE(awaitTask(settings->readAll()).value().isEmpty());
  autoDetect = false;
  clipboard = magnetOf(1);
  // With detection off the clipboard must not even be read, so the read count is compared as well
  // as the offers.
  const int reads = clipboardReads;
  check();
  EXPECT_EQ(clipboardReads, reads);
  EXPECT_TRUE(offered.empty());
}

TEST_F(ClipboardWatcherTest, ChosenLinksEmptyTheClipboardAndOpenOneSheetAfterAnother) {
  build();
  clipboard = magnetOf(1) + QLatin1Char(' ') + magnetOf(2) + QLatin1Char(' ') + magnetOf(3);
  // Takes the first and third link. They must be handed on in that order, and unlike a sheet
  // closed without a choice, this clears both the clipboard and the hint.
  choose = [](QStringList links) { return QStringList{links[0], links[2]}; };
  check();
  EXPECT_EQ(handed, (QStringList{magnetOf(1), magnetOf(3)}));
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_TRUE(detected.isEmpty());
  // Both flags must be down again once the last link is handed on.
  EXPECT_FALSE(watcher->sheetOpen());
  EXPECT_FALSE(watcher->checking());
}

TEST(ClipboardLinkSheetStateTest, ChoosingAndConfirming) {
  // A new sheet starts with every link chosen.
  ClipboardLinkSheetState state({"a", "b", "c"});
  EXPECT_EQ(state.countText(), QStringLiteral("已选 3 个／共 3 个"));
  EXPECT_TRUE(state.allSelected());
  // From "all chosen" this clears the choice, and from "none chosen" it chooses all again.
  state.toggleAll();
  EXPECT_EQ(state.chosenCount(), 0);
  state.toggleAll();
  // The index counts from 0, so this drops "b" and leaves "a" and "c".
  state.toggle(1);
  EXPECT_EQ(state.chosenLinks(), (QStringList{"a", "c"}));
  EXPECT_EQ(state.countText(), QStringLiteral("已选 2 个／共 3 个"));
  // An empty list does not count as all selected, although no link in it is unchosen.
  EXPECT_FALSE(ClipboardLinkSheetState({}).allSelected());
}

TEST(LinkInputPanelStateTest, MessagesByKind) {
  const QString unsupported = QStringLiteral("暂不支持解析：当前版本请粘贴资源链接。");
  struct Case {
    QString input;
    std::optional<QString> magnet;
    std::optional<QString> error;
  };
  // An outcome has a magnet, an error or neither. A link is accepted with spaces around it and
  // returned trimmed, while blank input gives neither, so an empty field shows no message.
  const Case cases[] = {
      {QStringLiteral("x.torrent"), std::nullopt, QStringLiteral("资源文件") + unsupported},
      {QStringLiteral("https://a.b/c"), std::nullopt, QStringLiteral("下载地址") + unsupported},
      {QStringLiteral("abc"), std::nullopt, QStringLiteral("未识别到有效链接，请确认复制完整后重试。")},
      {QStringLiteral("  ") + magnetOf(7) + QStringLiteral(" "), magnetOf(7), std::nullopt},
      {QStringLiteral("   "), std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    const LinkSubmitOutcome outcome = LinkInputPanelState::submit(c.input);
    EXPECT_EQ(outcome.magnet, c.magnet) << c.input.toStdString();
    EXPECT_EQ(outcome.error, c.error) << c.input.toStdString();
  }
}

TEST_F(ClipboardWatcherTest, TheParseResultSheetOpensTheVaultPageOfAVaultedResource) {
  // The lambdas below write to these by reference, so they are declared before the state and
  // outlive it.
  QStringList opened, events;
  int closes = 0;
  ResourceFilesSheetActions actions;
  actions.importMagnet = [](QString, std::chrono::milliseconds,
                            ParseProgressCallback) -> QCoro::Task<Result<ResourceFolder>> {
    ResourceFolder folder;
    folder.detail.resource.id = QStringLiteral("r9");
    // This flag sends the page to /vault/resource/ followed by the id.
    folder.detail.resource.vaultFlag = true;
    co_return Success(folder);
  };
  actions.track = [&events](QString event, EventPropertyMap) { events << event; };
  actions.openRoute = [&opened](QString location) { opened << location; };
  actions.close = [&closes] { ++closes; };
  ResourceFilesSheetState state(magnetOf(9), actions);
  // The result has to be there before openResourcePage(), which takes the resource's id and flag
  // from it.
  awaitTask(state.parse());
  ASSERT_TRUE(state.result().has_value());
  EXPECT_FALSE(state.loading());
  state.openResourcePage();
  EXPECT_EQ(opened, QStringList{QStringLiteral("/vault/resource/r9")});
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(events, QStringList{QStringLiteral("resource_add")});
}

}  // namespace
}  // namespace ovra::restest
