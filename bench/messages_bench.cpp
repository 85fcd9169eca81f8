// A 2,000-line message body built into its view; a sync of a page of 50 messages into the
// local table and the read of the list after it; the SHA-256 of a 256 MiB package read as a stream.

#include "app/core/app_logger.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/messages/domain/message_repository.h"
#include "app/messages/domain/message_service.h"
#include "app/messages/domain/package_verifier.h"
#include "app/messages/ui/message_body.h"
#include "app/shell/ui/theme.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Static argc and argv outlive the call because QApplication goes on referring to them. Each
// benchmark calls this before it makes widgets, and only the first call creates the application.
QApplication &messagesBenchApp() {
  static int argc = 1;
  static char name[] = "messages_bench";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

QString longBody(int lines) {
  QStringList out;
  for (int i = 0; i < lines; ++i) {
    switch (i % 5) {
      case 0:
        out << QStringLiteral("【第 %1 节】").arg(i);
        break;
      case 1:
        out << QStringLiteral("%1. 完成 **任务 %1** 后领取奖励").arg(i);
        break;
      case 2:
        out << QStringLiteral("- 🎁 礼包 %1 已到账").arg(i);
        break;
      case 3:
        out << QString();
        break;
      default:
        out << QStringLiteral("普通的一行说明文字，带有 **粗体** 和 <b>原样</b> 的尖括号 %1").arg(i);
        break;
    }
  }
  // Lines are joined with CRLF, so the renderer also has to deal with the carriage returns.
  return out.join(QStringLiteral("\r\n"));
}

// The column is deleted at the end of each iteration, so the time covers building and destroying
// the widgets, but no layout for a window and no painting.
void BM_RenderBody2000Lines(benchmark::State &state) {
  messagesBenchApp();
  const QString body = longBody(2000);
  const ovra::TextStyle base = ovra::lightTheme().text.bodyMedium;
  const QColor accent = ovra::lightTheme().colors.primary;
  for (auto _ : state) {
    std::unique_ptr<QWidget> column(ovra::renderMessageBody(body, base, accent));
    benchmark::DoNotOptimize(column.get());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_RenderBody2000Lines)->Unit(benchmark::kMillisecond);

// From the body text to its first painted screen in a scrolling page 390 wide, as the detail page
// shows it: building the rows, laying them out at the page's width and painting what is visible; then
// the paint of the body's end after a jump there.
void showBody(benchmark::State &state, const QString &body) {
  messagesBenchApp();
  const ovra::TextStyle base = ovra::lightTheme().text.bodyMedium.withSize(16);
  const QColor accent = ovra::lightTheme().colors.primary;
  double firstPaintMs = 0;
  double endPaintMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QScrollArea scroll;
    // Without this the body would keep its own size hint; with it the body follows the viewport's
    // width, which decides how its lines wrap.
    scroll.setWidgetResizable(true);
    scroll.resize(390, 844);
    scroll.setWidget(ovra::renderMessageBody(body, base, accent));
    scroll.show();
    // grab lays out and paints synchronously, so the first screen is complete when it returns and
    // no event loop has to run.
    QPixmap painted = scroll.grab();
    firstPaintMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // The end can be found only after the first grab, since the scroll range comes from the height
    // of the laid-out body.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    painted = scroll.grab();
    endPaintMs = double(timer.nsecsElapsed()) / 1e6;
    benchmark::DoNotOptimize(painted.cacheKey());
  }
  // These counters hold the last iteration's times, not an average; both callers run a single
  // iteration.
  state.counters["chars"] = double(body.size());
  state.counters["first_paint_ms"] = firstPaintMs;
  state.counters["end_paint_ms"] = endPaintMs;
}

// The text has no line break, so the whole body is one paragraph to wrap. size() counts UTF-16
// units, so the loop stops at the first whole phrase that reaches 1,048,576 units, about 2 MiB in
// memory.
void BM_ShowOneLineBodyOf1MB(benchmark::State &state) {
  QString line;
  while (line.size() < 1024 * 1024)
    line += QStringLiteral("一段很长的说明文字 with some **bold** words and plain ones, ");
  showBody(state, line);
}
BENCHMARK(BM_ShowOneLineBodyOf1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShowBodyOf10000Lines(benchmark::State &state) { showBody(state, longBody(10000)); }
BENCHMARK(BM_ShowBodyOf10000Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

// A signed-in message service over a fake server and a real database in a temporary folder. The
// constructor fills the server first, then the client, database and session, and last the objects
// that hold references to them.
struct MessageStack {
  MessageStack() {
    ovra::AppLogger::configure(ovra::LogLevel::warning, {});
    service.start();
    service.state().issueTokens();
    nlohmann::json messages = nlohmann::json::array();
    // Message 0 is SYSTEM, pinned and read; message 1 is GROWTH, pinned and unread. Publishing
    // times are one minute apart, so message 49 is from 00:49 and no two share a time.
    for (int i = 0; i < 50; ++i) {
      messages.push_back({{"id", "m" + std::to_string(i)},
                          {"type", i % 3 ? "GROWTH" : "SYSTEM"},
                          {"title", "消息 " + std::to_string(i)},
                          {"body", "正文 **粗体** 一行"},
                          {"pinned", i < 2},
                          {"read", i % 2 == 0},
                          {"publishedAt", QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC)
                                              .addSecs(60LL * i)
                                              .toString(Qt::ISODate)
                                              .toStdString()}});
    }
    service.state().messages = messages;
    ovra::ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("bench");
    settings.httpLogging = false;
    // The client asks for the token through this callback, so it can be created before the tokens
    // are saved below. The callback captures this, so the stack must stay where it was built.
    client = ovra::ApiClient::create(
        settings, [this] { return session.accessToken(); }, nullptr);
    database = ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()));
    ovra::testing::awaitTask(session.saveTokens(service.state().accessToken, std::nullopt));
    ovra::testing::awaitTask(session.setCurrentUserId(QStringLiteral("u1")));
    api = std::make_unique<ovra::MessagesApi>(*client);
    repository = std::make_unique<ovra::MessageRepository>(database->messagesDao(), *api, session, clock);
    messages_ = std::make_unique<ovra::MessageService>(*repository);
  }

  // Members are destroyed in reverse order: the service goes before the repository, the repository
  // before the API, session and clock it was given, and the folder last, after the stack has let
  // go of the database.
  QTemporaryDir dir;
  ovra::testing::FakeService service{ovra::testing::FakeServiceState{}};
  ovra::testing::FakeClock clock;
  ovra::MemorySecureStore secrets;
  ovra::SessionStore session{secrets};
  std::unique_ptr<ovra::ApiClient> client;
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::MessagesApi> api;
  std::unique_ptr<ovra::MessageRepository> repository;
  std::unique_ptr<ovra::MessageService> messages_;
};

// Every iteration fetches the same 50 ids. The first one fills an empty table and later ones meet
// stored rows, so a count other than 50 means that messages were lost or duplicated.
void BM_SyncAndReadPageOf50(benchmark::State &state) {
  messagesBenchApp();
  MessageStack stack;
  for (auto _ : state) {
    const auto page = ovra::testing::awaitTask(stack.messages_->refresh(50, std::nullopt));
    const auto items = ovra::testing::awaitTask(stack.messages_->cachedMessages());
    if (!page.isSuccess() || items.size() != 50) state.SkipWithError("sync failed");
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SyncAndReadPageOf50)->Unit(benchmark::kMillisecond);

void BM_Sha256Of256MiB(benchmark::State &state) {
  messagesBenchApp();
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("package.apk"));
  constexpr qint64 kSize = 256LL << 20;
  {
    // The inner block closes the file, which writes out buffered data before the hash opens the
    // same path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the package");
      return;
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The bytes follow a fixed pattern, so each run hashes the same content: 7, 38, 69 and so on,
    // wrapping at 256, so that index 9 gives 286 & 255 = 30.
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 31 + 7) & 0xff);
    // One chunk is 1 MiB, so 256 writes make the file without holding it whole in memory.
    for (qint64 written = 0; written < kSize; written += chunk.size()) file.write(chunk);
  }
  for (auto _ : state) {
    const std::optional<QString> digest = ovra::sha256OfFile(path);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_Sha256Of256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
