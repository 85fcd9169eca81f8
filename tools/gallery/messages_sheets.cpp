// Messages, feedback and the update dialog as the app shows them: a container over a temporary database
// whose service is a fake one on 127.0.0.1 with messages of every kind and a feedback entry with a reply,
// the routed app at the page's location, and the update dialog in each phase.

#include <QCoroTask>
#include <QCoroTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/config/config_service.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/messages/domain/feedback_providers.h"
#include "app/messages/domain/message_providers.h"
#include "app/messages/messages_module.h"
#include "app/messages/ui/feedback_page.h"
#include "app/messages/ui/update_dialog.h"
#include "app/messages/ui/update_providers.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/theme.h"
#include "support/fake_service/fake_service.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace messages_sheets {

// Runs a task to its end inside the sheet's build, so the page draws its value at once.
template <class T>
void settle(QCoro::Task<T> task) {
  // The task is a parameter and not a capture, so it lives in the coroutine's own frame while that
  // is suspended. The lambda captures nothing for the same reason.
  auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<void> {
    try {
      // The value is dropped. The caller wants the provider to have its result, and the page reads
      // it from there.
      co_await std::move(inner);
    } catch (...) {
      // The page shows the failure itself.
    }
  };
  // Waits in a nested event loop, so timers and network replies are still handled meanwhile. This
  // needs the application object, which is one more reason to build pages late.
  QCoro::waitFor(guarded(std::move(task)));
}

// failing starts with the same messages as demo; containerFor() makes the service fail after they
// have been read once.
enum class ServiceState { demo, empty, failing };

// A fake service with the demo messages and feedback, one gallery detail message, signed in as "u1".
testing::FakeService *fakeService(ServiceState state) {
  // A new service for each page, unlike the shared one of the growth pages, so a script set for
  // one page can't reach another. Nothing deletes it, as the page may still ask it.
  auto *service = new testing::FakeService(testing::FakeServiceState{});
  service->state().issueTokens();
  // failing is included on purpose: its page needs rows that were read before the service went
  // wrong.
  if (state != ServiceState::empty) {
    service->state().addDemoMessagesAndFeedback();
    // The body mixes what the detail page must tell apart: CRLF line ends, headings, a numbered
    // list, bold text, two kinds of bullet, and a star and HTML tags that should stay as typed.
    // The time is two hours before now, so a relative date reads the same on each run.
    service->state().messages.push_back(
        {{"id", "m-gallery-detail"},
         {"type", "RECALL"},
         {"title", "回归礼包已为你准备好"},
         {"read", true},
         {"campaignId", "recall-spring"},
         {"route", "/welfare"},
         {"publishedAt", QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODate).toStdString()},
         {"body",
          "【活动时间】\r\n12 月 20 日至 12 月 31 日\r\n\r\n【参与方式】\r\n1. 登录后打开福利中心\r\n2. 完成任意 **3 "
          "个** 回归任务\r\n"
          "- 🎁 领取回归礼包\r\n· 每个账号限领一次\r\n* 星号开头的行保持原样\r\n<b>标签也按原样显示</b>"}});
    // One line far longer than one label lays out, and a long bullet: both shown as stacked pieces.
    std::string longLine;
    std::string longBullet;
    // size() counts UTF-8 bytes, not characters. Whole phrases are added until the limit is
    // passed, so the text ends slightly above 24000 bytes and no character is cut in two.
    while (longLine.size() < 24000)
      longLine += "这是一段没有换行的很长的说明文字，**重点**之后继续 plain words go on and on. ";
    while (longBullet.size() < 6000) longBullet += "列表项的文字也很长 and keeps going ";
    service->state().messages.push_back(
        {{"id", "m-gallery-long"},
         {"type", "SYSTEM"},
         {"title", "很长的一条消息"},
         {"read", true},
         {"publishedAt", QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODate).toStdString()},
         {"body", "【开头】\n" + longLine + "\n- " + longBullet + "\n【结尾】"}});
  }
  // Started once the messages are in place, and before containerFor() asks for its address.
  service->start();
  return service;
}

// Builds a container with its own service, folder, database and secret store, and signs it in as
// u1. The container is shared with the page and with the list kept below.
std::shared_ptr<ServiceContainer> containerFor(ServiceState state) {
  static QTemporaryDir root;
  static int count = 0;
  testing::FakeService *service = fakeService(state);
  // msg1, msg2 and so on: a separate database for each page, so rows kept by one don't appear in
  // another.
  const QString folder = root.path() + QStringLiteral("/msg%1").arg(++count);
  // The folder is captured by copy, since the storage service may ask for it after this function
  // has returned.
  auto storage = std::make_shared<StorageService>([folder] { return folder; });
  storage->initialize();
  auto database = QCoro::waitFor(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
  AppConfig config;
  config.apiBaseUrl = service->apiBaseUrl();
  config.clientVersion = QStringLiteral("1.4.2+37");
  std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
  std::shared_ptr<ServiceContainer> container(
      createServiceContainer({appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
                              appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(secrets)}));
  auto session = container->read(sessionStoreProvider);
  // The session is written before any feed is read, so the first request already carries the token
  // the service issued.
  QCoro::waitFor(session->saveTokens(service->state().accessToken, service->state().refreshToken));
  QCoro::waitFor(session->setCurrentUserId(QStringLiteral("u1")));
  if (state == ServiceState::failing) {
    // Rows from an earlier sync, then a service that fails: the banner above the kept rows.
    settle(container->future(messageCentreFeedProvider));
    // The order gives the banner: settle the feed so its rows are stored, script the 503, then
    // invalidate so that the next read meets the failure. Scripted first, there would be no rows
    // to keep.
    service->script("GET", "/messages", testing::FakeReply::json(503, {{"message", "维护中"}}), -1);
    container->invalidate(messageCentreFeedProvider);
  }
  // Made after root, so at exit this list is destroyed first and lets go of its databases before
  // their folder is removed.
  static std::vector<std::shared_ptr<ServiceContainer>> kept;  // as long as the gallery
  kept.push_back(container);
  return container;
}

// A watch hook whose value doesn't change: it calls back once, inside the subscription, and has
// nothing to cancel, hence the empty handle.
template <class T>
WatchHook<T> constant(T value) {
  return [value](ServiceContainer &, std::function<void(const T &)> callback) {
    callback(value);
    return WatchHandle();
  };
}

QWidget *framed(Brightness brightness) {
  auto *frame = new QWidget;
  // The brightness is set first, because the background taken from themeOf() below depends on it.
  setThemeBrightness(frame, brightness);
  // Makes the widget paint its palette's window colour also where no child covers it.
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, themeOf(frame).pageBackground);
  frame->setPalette(palette);
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  return frame;
}

// The routed app at a location with the message hooks in place.
QWidget *routedAt(const QString &location, Brightness brightness, ServiceState state, bool signedIn = true,
                  std::function<void(ServiceContainer &)> before = {}) {
  // The hooks are shared by the process, so those of the previous page are dropped first. The user
  // hook is set after installMessages(), so that this value is the one that remains.
  featureHooks() = FeatureHooks();
  installMessages(featureHooks());
  featureHooks().watchCurrentUser =
      constant(signedIn ? CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("小林同学"), ""}}
                        : CurrentUserState{UserPresence::signedOut, std::nullopt});
  QWidget *frame = framed(brightness);
  auto container = containerFor(state);
  // A signed-out page starts without these reads. The container holds the tokens either way; it is
  // the hook above that tells the page nobody is signed in.
  if (signedIn) {
    settle(container->future(messageCentreFeedProvider));
    settle(container->future(announcementsFeedProvider));
    settle(container->future(myFeedbackProvider));
  }
  // Runs between the settled reads and the creation of the app, so a page can still change its
  // data before anything is drawn.
  if (before) before(*container);
  auto *app = new RoutedApp(container, SystemClock::instance(), frame);
  frame->layout()->addWidget(app);
  // The app exists by now, so it follows the router to the location; the events processed next let
  // that page be built.
  container->read(appRouterProvider)->go(location);
  QCoreApplication::processEvents();
  return frame;
}

QWidget *feedbackFilled(Brightness brightness) {
  QWidget *frame = routedAt(QStringLiteral("/feedback"), brightness, ServiceState::demo);
  if (auto *page = frame->findChild<FeedbackPage *>()) {
    page->setType(FeedbackType::report);
    // Nine characters with two spaces on each side, 13 in all. A count of the raw text would
    // differ from a count of the trimmed one.
    if (auto *content = page->findChild<QPlainTextEdit *>(QStringLiteral("feedback_content")))
      content->setPlainText(QStringLiteral("  播放时画面总会卡住  "));
  }
  // The segment's thumb and the button's dimming ease in; let them finish before the picture.
  QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(400)));
  return frame;
}

// The feedback history with an official reply, scrolled into view.
QWidget *feedbackHistory(Brightness brightness) {
  QWidget *frame = routedAt(QStringLiteral("/feedback"), brightness, ServiceState::demo);
  // The scroll bar has no range until the page is laid out at a real size. Without the resize, the
  // show and the events processed below, its maximum could still be 0 and nothing would scroll.
  frame->resize(1360, 820);
  frame->show();
  QCoreApplication::processEvents();
  if (auto *page = frame->findChild<FeedbackPage *>()) {
    if (auto *scroll = page->findChild<QScrollArea *>())
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  }
  // The disabled button dims over 200 ms.
  QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(400)));
  // Hidden again once it is scrolled, as the other builders also return a frame that isn't on the
  // screen.
  frame->hide();
  return frame;
}

// The update dialog in one phase, drawn inside a page.
QWidget *updateDialog(AppUpdatePhase phase, bool forced, Brightness brightness, std::optional<QString> message = {},
                      qint64 received = 0, qint64 total = 0) {
  // No message hooks are installed here: the dialog needs the update service and not a routed
  // page.
  featureHooks() = FeatureHooks();
  QWidget *frame = framed(brightness);
  auto container = containerFor(ServiceState::empty);
  std::shared_ptr<AppUpdateService> service = container->read(appUpdateServiceProvider);
  // The decision is written by hand, so no version check has to run. Build 42 is above the
  // installed 37, and the size of 48'234'496 bytes is exactly 46 MiB.
  AppUpdateDecision decision;
  decision.status = forced ? AppUpdateStatus::forced : AppUpdateStatus::optional;
  decision.installed = AppVersionInfo{QStringLiteral("1.4.2"), 37};
  decision.info.latestVersionName = QStringLiteral("1.5.0+42");
  decision.info.latestBuild = 42;
  decision.info.apkSize = 48'234'496;
  // Four lines, of which one is blank and one has spaces at both ends, so the picture shows how
  // the dialog tidies its notes.
  decision.info.notes = QStringLiteral("云盘列表加载更快\n\n  修复了字幕偶尔不同步的问题  \n新增消息中心");
  auto *dialog = new UpdateDialog(service, decision, forced, frame);
  // A dialog is a window of its own by default. This flag makes it an ordinary child that the
  // layout can place, but changing flags also hides it, so show() is called below.
  dialog->setWindowFlags(Qt::Widget);
  // Sends the phase through the service's own signal, so the dialog changes as in a real update
  // though nothing is downloaded. It has to come after the dialog is made, since a signal sent
  // earlier would find no listener.
  Q_EMIT service->progressChanged(AppUpdateProgress{phase, received, total, std::move(message)});
  auto *column = static_cast<QVBoxLayout *>(frame->layout());
  column->setContentsMargins(40, 40, 40, 40);
  column->addWidget(dialog, 0, Qt::AlignHCenter | Qt::AlignTop);
  dialog->setFixedWidth(420);
  dialog->show();
  return frame;
}

}  // namespace messages_sheets

namespace ms = messages_sheets;

OVRA_GALLERY_PAGE("announcements_filled",
                  [] { return ms::routedAt("/announcements", Brightness::light, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("announcements_filled_dark",
                  [] { return ms::routedAt("/announcements", Brightness::dark, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("announcements_signed_out",
                  [] { return ms::routedAt("/announcements", Brightness::light, ms::ServiceState::demo, false); });
OVRA_GALLERY_PAGE("announcements_empty",
                  [] { return ms::routedAt("/announcements", Brightness::light, ms::ServiceState::empty); });
// The message feed is read again before the announcements are invalidated and read anew, so that
// second read happens while the service is already failing.
OVRA_GALLERY_PAGE("announcements_error_banner", [] {
  return ms::routedAt("/announcements", Brightness::light, ms::ServiceState::failing, true, [](ServiceContainer &c) {
    ms::settle(c.future(messageCentreFeedProvider));
    c.invalidate(announcementsFeedProvider);
    ms::settle(c.future(announcementsFeedProvider));
  });
});
OVRA_GALLERY_PAGE("message_centre",
                  [] { return ms::routedAt("/messages", Brightness::light, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("message_centre_dark",
                  [] { return ms::routedAt("/messages", Brightness::dark, ms::ServiceState::demo); });
// One more read of the feed under the 503 is enough here. settle() swallows the failure, and the
// page shows it over the kept rows.
OVRA_GALLERY_PAGE("message_centre_error_banner", [] {
  return ms::routedAt("/messages", Brightness::light, ms::ServiceState::failing, true,
                      [](ServiceContainer &c) { ms::settle(c.future(messageCentreFeedProvider)); });
});
OVRA_GALLERY_PAGE("message_detail",
                  [] { return ms::routedAt("/messages/m-gallery-detail", Brightness::light, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("message_detail_dark",
                  [] { return ms::routedAt("/messages/m-gallery-detail", Brightness::dark, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("message_detail_long_body",
                  [] { return ms::routedAt("/messages/m-gallery-long", Brightness::light, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("message_detail_long_body_dark",
                  [] { return ms::routedAt("/messages/m-gallery-long", Brightness::dark, ms::ServiceState::demo); });
// The gallery's own messages don't use this id, so the page has to say that the message isn't
// there.
OVRA_GALLERY_PAGE("message_detail_missing",
                  [] { return ms::routedAt("/messages/nope", Brightness::light, ms::ServiceState::demo); });
OVRA_GALLERY_PAGE("feedback_report_nine_chars", [] { return ms::feedbackFilled(Brightness::light); });
OVRA_GALLERY_PAGE("feedback_report_nine_chars_dark", [] { return ms::feedbackFilled(Brightness::dark); });
OVRA_GALLERY_PAGE("feedback_history_reply", [] { return ms::feedbackHistory(Brightness::light); });
OVRA_GALLERY_PAGE("feedback_signed_out",
                  [] { return ms::routedAt("/feedback", Brightness::light, ms::ServiceState::demo, false); });
OVRA_GALLERY_PAGE("update_dialog_idle",
                  [] { return ms::updateDialog(AppUpdatePhase::idle, false, Brightness::light); });
OVRA_GALLERY_PAGE("update_dialog_idle_forced",
                  [] { return ms::updateDialog(AppUpdatePhase::idle, true, Brightness::light); });
// 20 MiB of 46 MiB, about 43 percent.
OVRA_GALLERY_PAGE("update_dialog_downloading", [] {
  return ms::updateDialog(AppUpdatePhase::downloading, false, Brightness::light, std::nullopt, 20'971'520, 48'234'496);
});
// A total of 0 means the size isn't known, so no percentage can be worked out from the 5 MiB
// received.
OVRA_GALLERY_PAGE("update_dialog_downloading_unsized_dark", [] {
  return ms::updateDialog(AppUpdatePhase::downloading, false, Brightness::dark, std::nullopt, 5'242'880, 0);
});
OVRA_GALLERY_PAGE("update_dialog_verifying",
                  [] { return ms::updateDialog(AppUpdatePhase::verifying, false, Brightness::light); });
OVRA_GALLERY_PAGE("update_dialog_installing_forced",
                  [] { return ms::updateDialog(AppUpdatePhase::installing, true, Brightness::light); });
// The message travels with the phase and is the text the dialog has to show for it.
OVRA_GALLERY_PAGE("update_dialog_needs_permission", [] {
  return ms::updateDialog(AppUpdatePhase::needsPermission, false, Brightness::light,
                          QStringLiteral("需要先允许「Orvane」安装未知来源的应用"));
});
OVRA_GALLERY_PAGE("update_dialog_launched",
                  [] { return ms::updateDialog(AppUpdatePhase::launched, false, Brightness::light); });
OVRA_GALLERY_PAGE("update_dialog_launched_forced",
                  [] { return ms::updateDialog(AppUpdatePhase::launched, true, Brightness::light); });
OVRA_GALLERY_PAGE("update_dialog_canceled",
                  [] { return ms::updateDialog(AppUpdatePhase::canceled, false, Brightness::light); });
// Forced as well as failed, so the picture shows the error in a dialog for an update that can't be
// put off.
OVRA_GALLERY_PAGE("update_dialog_failed_dark", [] {
  return ms::updateDialog(AppUpdatePhase::failed, true, Brightness::dark,
                          QStringLiteral("安装包校验不通过，请重新下载"));
});

}  // namespace ovra::gallery
