// An update run: the package over HTTPS, its checks, and the hand-off to the installer's channel.

#include "update_fixture.h"

#include "app/messages/domain/package_verifier.h"

#include <QCryptographicHash>
#include <QFile>

namespace ovra::update_test {
namespace {

using testing::FakeReply;
using testing::FakeRequest;

// A fixed pattern, so two calls agree byte for byte and a shorter package is a prefix of a longer
// one. Byte 0 is 3, byte 1 is 10, and byte 37 wraps from 262 to 6. The array starts uninitialized,
// which is fine as the loop writes each byte.
QByteArray packageBytes(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + 3) & 0xff);
  return bytes;
}

std::string digestOf(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Gives a digest in a form that differs from toHex(), which is lower case without blanks, so a
// test can show that the comparison ignores case and surrounding blanks.
std::string upperWithBlanks(std::string hex) {
  // toupper() is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char &c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "  " + hex + " \t";
}

// A test builds the service, calls offer(), sets the installer's answer and then runs the update.
// What is served and what is announced are separate arguments, so a test can make them disagree.
class UpdateRunTest : public UpdateFixture {
 protected:
  // Serves the package at /pkg/ovra.apk and announces build 121 with its size and digest.
  void offer(const QByteArray &served, qint64 apkSize, const std::string &sha256, FakeReply reply = {}) {
    // A reply with its own body, or one that drops the connection, is served as given. Any other
    // gets the served bytes, so the "empty file" row must pass empty bytes as well as an empty
    // reply.
    if (reply.body.isEmpty() && !reply.drop) {
      reply.body = served;
      reply.contentType = "application/octet-stream";
    }
    // The reply is captured by value because the route is called long after offer() has returned.
    packages.routeRaw("GET", "/pkg/ovra.apk",
                      [reply](const FakeRequest &, testing::FakeServiceState &) { return reply; });
    announce({{"app.update.latestBuild", 121},
              {"app.update.latestVersionName", "1.5.0+121"},
              {"app.update.downloadUrl", packageUrl().toStdString()},
              {"app.update.apkSize", apkSize},
              {"app.update.sha256", sha256}});
  }
  void answerStarted() {
    // answerInstaller() also clears installerCalls, so later checks see just the calls made since
    // the last answer was set; installedPaths is not cleared.
    answerInstaller([](const MethodCall &, MethodResult &result) {
      result.success(EncodableValue(EncodableMap{{"started", EncodableValue(true)}}));
    });
  }
  std::vector<AppUpdatePhase> phases() const {
    std::vector<AppUpdatePhase> out;
    for (const AppUpdateProgress &p : seen) {
      // Downloading may be reported many times in a row, so neighbouring repeats are merged; a
      // phase that comes back later is listed again. The list seen is not reset by build(), so
      // this suits tests that build the service once.
      if (out.empty() || out.back() != p.phase) out.push_back(p.phase);
    }
    return out;
  }
  // Must match packageFileName() for build 121, the build offer() announces.
  QString packagePath() const { return QDir(updatesDir()).filePath(QStringLiteral("ovra-121.apk")); }
};

TEST_F(UpdateRunTest, AVerifiedPackageIsHandedToTheInstaller) {
  AppUpdateService &updater = build(true);
  const QByteArray bytes = packageBytes(1000);
  offer(bytes, 1000, upperWithBlanks(digestOf(bytes)));
  answerStarted();
  // A package left by an earlier run is replaced.
  QDir().mkpath(updatesDir());
  QFile old(packagePath());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("stale");
  // Closing flushes the old content to disk before the run starts, so there is a real file to
  // replace.
  old.close();

  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::launched)
      << updater.progress().message.value_or("").toStdString();
  EXPECT_EQ(phases(), (std::vector<AppUpdatePhase>{AppUpdatePhase::downloading, AppUpdatePhase::verifying,
                                                   AppUpdatePhase::installing, AppUpdatePhase::launched}));
  EXPECT_EQ(installerCalls, std::vector<std::string>{"installApk"});
  EXPECT_EQ(installedPaths, QStringList{packagePath()});
  // One file in the folder means the download left no partial file beside the package.
  EXPECT_EQ(filesInUpdates(), QStringList{"ovra-121.apk"});
  QFile kept(packagePath());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), bytes);
  EXPECT_EQ(sha256OfFile(packagePath()), QString::fromStdString(digestOf(bytes)));
}

TEST_F(UpdateRunTest, BadPackagesFailWithTheirTextAndLeaveNothingOnDisk) {
  const QByteArray bytes = packageBytes(1000);
  const std::string digest = digestOf(bytes);
  // Size and bytes are right here, so the status 206 is the one thing that can fail the run.
  FakeReply partial;
  partial.status = 206;
  partial.body = bytes;
  struct Case {
    const char *name;
    QByteArray served;
    qint64 apkSize;
    std::string sha256;
    FakeReply reply;
    QString message;
  };
  // Rows aim at one check each. "Other bytes" is 999 bytes of the pattern plus "x", so it has the
  // announced 1000 bytes and differs in the last one; the size check passes and the digest must
  // catch it. "Empty file" announces size 0, so the text is about emptiness and not about a wrong
  // size.
  const std::vector<Case> cases = {
      {"one byte short",
       bytes.left(999),
       1000,
       digest,
       {},
       "安装包大小不对（已下载 999 字节，应为 1000 字节），请重试"},
      {"partial content is not success", bytes, 1000, digest, partial, "下载失败（HTTP 206）"},
      {"not found", bytes, 1000, digest, FakeReply::json(404, {{"message", "gone"}}), "下载失败（HTTP 404）"},
      {"other bytes", packageBytes(999) + "x", 1000, digest, {}, "安装包校验不通过，请重新下载"},
      {"no digest announced", bytes, 1000, "", {}, "安装包校验不通过，请重新下载"},
      {"digest that is not hex", bytes, 1000, std::string(64, 'z'), {}, "安装包校验不通过，请重新下载"},
      {"empty file", QByteArray(), 0, digest, FakeReply::text(200, QByteArray()), "安装包是空的，请重新下载"},
      {"connection dropped", bytes, 1000, digest, FakeReply::dropped(), "网络连接失败，请检查网络后重试"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new service per row, so no phase or kept package carries over from the row before.
    AppUpdateService &updater = build(true);
    offer(c.served, c.apkSize, c.sha256, c.reply);
    // The installer would accept, so an empty call list proves that the run stopped before the
    // hand-off.
    answerStarted();
    testing::awaitTask(updater.runUpdate());
    EXPECT_EQ(updater.progress().phase, AppUpdatePhase::failed);
    EXPECT_EQ(updater.progress().message, c.message);
    EXPECT_TRUE(installerCalls.empty());
    EXPECT_TRUE(filesInUpdates().isEmpty()) << filesInUpdates().join(",").toStdString();
  }
}

TEST_F(UpdateRunTest, AServerWithoutALengthFallsBackToTheAnnouncedSize) {
  AppUpdateService &updater = build(true);
  const QByteArray bytes = packageBytes(64 * 1024);
  FakeReply unsized;
  unsized.body = bytes;
  unsized.contentType = "application/octet-stream";
  unsized.withoutLength = true;
  // Announces size 0 and serves without a length, so neither source can tell the total in advance.
  offer(bytes, 0, digestOf(bytes), unsized);
  answerStarted();
  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::launched);
  // Without a length or an announced size the total stays 0 (the bar empty) until the last report, in
  // which the transfer knows what it received.
  ASSERT_EQ(seen.front().phase, AppUpdatePhase::downloading);
  EXPECT_EQ(seen.front().totalBytes, 0);
  // With a total of 0 the fraction must be 0 and not the result of a division by zero.
  EXPECT_EQ(seen.front().fraction(), 0.0);
  for (const AppUpdateProgress &p : seen) {
    if (p.phase == AppUpdatePhase::downloading)
      EXPECT_TRUE(p.totalBytes == 0 || p.totalBytes == p.receivedBytes) << p.toString().toStdString();
  }
}

TEST_F(UpdateRunTest, CancelStopsTheTransferAndRedownloadStartsAgain) {
  AppUpdateService &updater = build(true);
  const QByteArray bytes = packageBytes(1000);
  offer(bytes, 1000, digestOf(bytes), FakeReply{200, bytes, "application/octet-stream", {}, 3000});
  answerStarted();
  // Cancels from inside the progress signal, at the first downloading report, so the service must
  // cope with being called back while it is still reporting.
  QObject::connect(&updater, &AppUpdateService::progressChanged, &updater, [&updater](const AppUpdateProgress &p) {
    if (p.phase == AppUpdatePhase::downloading) updater.cancelDownload();
  });
  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::canceled);
  EXPECT_TRUE(installerCalls.empty());
  EXPECT_TRUE(filesInUpdates().isEmpty());

  // Without this the retry would cancel itself too. It drops each connection of the signal whose
  // receiver is the updater, and that includes the fixture's recorder, since a functor connected
  // without a context takes the sender. The list seen stops growing here, so the check below reads
  // progress().
  QObject::disconnect(&updater, &AppUpdateService::progressChanged, &updater, nullptr);
  packages.routeRaw("GET", "/pkg/ovra.apk", [bytes](const FakeRequest &, testing::FakeServiceState &) {
    return FakeReply{200, bytes, "application/octet-stream", {}, 0};
  });
  // The canceled run left no file, so this retry has to download again before it can install.
  testing::awaitTask(updater.retry());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::launched);
}

TEST_F(UpdateRunTest, InstallerRepliesDecideThePhaseAndEveryHandOffIsVerifiedAgain) {
  AppUpdateService &updater = build(true);
  const QByteArray bytes = packageBytes(1000);
  offer(bytes, 1000, digestOf(bytes));

  // Not started: "重试" installs the kept package again without downloading.
  answerInstaller([](const MethodCall &, MethodResult &result) {
    result.success(EncodableValue(EncodableMap{{"started", EncodableValue(false)}}));
  });
  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().message, QStringLiteral("没有调起系统安装器，请重试"));
  // Taken after the one download; the same count further down proves that the retries installed
  // the kept file.
  const qsizetype downloads = packages.received().size();

  // The installer asks for permission; once it is granted, the continuation installs.
  answerInstaller([](const MethodCall &, MethodResult &result) {
    result.success(EncodableValue(EncodableMap{{"needsPermission", EncodableValue(true)}}));
  });
  testing::awaitTask(updater.retry());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::needsPermission);
  EXPECT_EQ(updater.progress().message, QStringLiteral("需要先允许「Orvane」安装未知来源的应用"));
  // The continuation asks canInstallPackages first and calls installApk after a yes, so the two
  // methods need different answers.
  answerInstaller([](const MethodCall &call, MethodResult &result) {
    if (call.methodName() == "canInstallPackages")
      result.success(EncodableValue(true));
    else
      result.success(EncodableValue(EncodableMap{{"started", EncodableValue(true)}}));
  });
  testing::awaitTask(updater.retryInstallIfPermitted());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::launched);
  EXPECT_EQ(installerCalls, (std::vector<std::string>{"canInstallPackages", "installApk"}));
  EXPECT_EQ(packages.received().size(), downloads);

  // A package changed on disk after its download is not handed on.
  answerInstaller([](const MethodCall &, MethodResult &result) {
    result.success(EncodableValue(EncodableMap{{"started", EncodableValue(false)}}));
  });
  // Ends the launched state with another refused start, so that the next retry again begins from
  // the kept package.
  testing::awaitTask(updater.retry());
  QFile tampered(packagePath());
  ASSERT_TRUE(tampered.open(QIODevice::ReadWrite));
  // Replaces byte 10 in place, which is 73 in the pattern, with "X". ReadWrite does not truncate,
  // so the file stays 1000 bytes long and just the digest can reveal the change.
  tampered.seek(10);
  tampered.write("X");
  tampered.close();
  answerStarted();
  testing::awaitTask(updater.retry());
  EXPECT_EQ(updater.progress().message, QStringLiteral("安装包校验不通过，请重新下载"));
  EXPECT_TRUE(installerCalls.empty());
  // The altered file is deleted, so the next retry must fetch a new package before the installer
  // can be asked.
  EXPECT_TRUE(filesInUpdates().isEmpty());

  // Installer errors end in their texts; nothing answering the channel is "not supported".
  struct Case {
    const char *name;
    std::optional<std::string> code;
    std::string message;
    QString expected;
  };
  // APK_MISSING has its own text, other codes show the message they bring, and an empty message
  // falls back to a general text.
  for (const Case &c : std::vector<Case>{{"missing package", "APK_MISSING", "", "安装包不存在，请重新下载"},
                                         {"platform message", "E1", "installer busy", "installer busy"},
                                         {"no message", "E2", "", "调起系统安装器失败"},
                                         {"nobody answers", std::nullopt, "", "当前平台不支持应用内安装"}}) {
    SCOPED_TRACE(c.name);
    if (c.code) {
      // Copies for the lambda, as the channel keeps its handler beyond this pass of the loop.
      const std::string code = *c.code;
      const std::string message = c.message;
      answerInstaller([code, message](const MethodCall &, MethodResult &result) { result.error(code, message); });
    } else {
      hostChannel.setMethodCallHandler({});
    }
    testing::awaitTask(updater.retry());
    EXPECT_EQ(updater.progress().phase, AppUpdatePhase::failed);
    EXPECT_EQ(updater.progress().message, c.expected);
  }
}

TEST_F(UpdateRunTest, OnlyAnHttpsAddressIsFetched) {
  AppUpdateService &updater = build(true);
  // The address points at the plain fake service, which is really listening, so a fetch would show
  // up in its received list. The digest has the right length and characters, which leaves the http
  // scheme as the reason to refuse.
  announce(
      {{"app.update.latestBuild", 121},
       {"app.update.downloadUrl", QStringLiteral("http://127.0.0.1:%1/pkg/ovra.apk").arg(service.port()).toStdString()},
       {"app.update.sha256", std::string(64, 'a')}});
  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().message, QStringLiteral("后台还没有配置安装包下载地址"));
  EXPECT_TRUE(service.received("/pkg/ovra.apk").isEmpty());
}

}  // namespace
}  // namespace ovra::update_test
