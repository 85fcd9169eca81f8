/*
 * Pins the rules that turn task, resource and error data into the texts, icons and choices shown
 * on cloud cards and while a link is parsed. Card labels take two steps: aggregateTaskStatus()
 * gathers the tasks by resource id, and resourceStatusLabel() turns one summary into text. The
 * parse rules read the error code and the diagnosis in the error's details. These are plain
 * function calls on values, so the tests share no state and can run in any order.
 */
#include "app/core/format.h"
#include "app/resources/ui/cloud_resource_list_model.h"
#include "app/resources/ui/parse_views.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// A null resourceId leaves the field as it was created, while "" sets it to an empty string; the
// tests use both. The default progress of 0.5 is above zero, so a downloading task counts as
// already receiving data.
TaskListEntry taskOf(const char *resourceId, TaskStatus status, double progress = 0.5) {
  TaskListEntry entry;
  if (resourceId) entry.task.resourceId = QString::fromLatin1(resourceId);
  entry.task.status = status;
  entry.task.progress = progress;
  return entry;
}

TEST(CloudCardRulesTest, StatusLabelsFromTheResourceTasks) {
  using S = TaskStatus;
  struct Case {
    std::vector<TaskListEntry> tasks;
    std::optional<QString> label;
  };
  // One label speaks for several tasks: a running download wins over a failed one, and a paused
  // task wins over completed and failed ones. Downloading at progress 0.0 still reads as fetching
  // the resource, and 0.01 is enough to change that. Completed beside deleted gives "partly
  // downloaded", not "downloaded".
  const Case cases[] = {
      {{taskOf("r", S::completed), taskOf("r", S::paused), taskOf("r", S::paused)}, QStringLiteral("已暂停")},
      {{taskOf("r", S::completed), taskOf("r", S::completed)}, QStringLiteral("已下载")},
      {{taskOf("r", S::downloading, 0.0)}, QStringLiteral("正在获取资源")},
      {{taskOf("r", S::downloading, 0.01)}, QStringLiteral("正在下载")},
      {{taskOf("r", S::failed), taskOf("r", S::downloading, 0.3)}, QStringLiteral("正在下载")},
      {{taskOf("r", S::paused), taskOf("r", S::failed)}, QStringLiteral("已暂停")},
      {{taskOf("r", S::waiting)}, QStringLiteral("等待下载中")},
      {{taskOf("r", S::verifying)}, QStringLiteral("正在处理")},
      {{taskOf("r", S::failed)}, QStringLiteral("下载失败")},
      {{taskOf("r", S::completed), taskOf("r", S::deleted)}, QStringLiteral("部分已下载")},
  };
  for (const Case &c : cases) {
    const auto summaries = aggregateTaskStatus(c.tasks);
    // Checked first because value() on a missing key would give a default summary and blur the
    // failure.
    ASSERT_TRUE(summaries.contains("r"));
    EXPECT_EQ(resourceStatusLabel(summaries.value("r")), c.label) << c.label.value_or("-").toStdString();
  }
  // Tasks without a resource count for no card.
  EXPECT_TRUE(aggregateTaskStatus({taskOf(nullptr, S::downloading), taskOf("", S::downloading)}).isEmpty());
}

TEST(CloudCardRulesTest, SubtitleAndIconKind) {
  Resource single;
  // The extension is in capitals on purpose: the kind must not depend on case.
  single.name = QStringLiteral("影片.MKV");
  single.fileCount = 1;
  single.totalSize = 2048;
  EXPECT_EQ(resourceCardSubtitle(single, std::nullopt), Format::bytes(2048));
  EXPECT_EQ(resourceIconKind(single), ResourceMediaType::video);
  Resource collection = single;
  collection.fileCount = 2;
  // With a summary the status label leads the subtitle, and with two files the count follows. The
  // single file above shows its size alone.
  ResourceTaskSummary done{1, 1, std::nullopt, std::nullopt};
  EXPECT_EQ(resourceCardSubtitle(collection, done), QStringLiteral("已下载 · 2 个文件 · ") + Format::bytes(2048));
  // No dot, a dot only at the start and a dot only at the end all mean no extension, so the kind
  // falls back to other.
  for (const char *name : {"readme", ".bashrc", "trailing."}) {
    single.name = QString::fromLatin1(name);
    EXPECT_EQ(resourceIconKind(single), ResourceMediaType::other) << name;
  }
}

TEST(ParseRulesTest, TimeoutAdviceAndWaitingLonger) {
  const auto timeout = [](std::optional<const char *> diagnosis) {
    JsonMap details = JsonMap::object();
    // Without a diagnosis the key is left out altogether, not set to null.
    if (diagnosis) details["parseDiagnosis"] = *diagnosis;
    return AppError::create(AppErrorCode::torrentMetadataTimeout, QStringLiteral("等待 Metadata 超时"), details);
  };
  EXPECT_FALSE(canKeepWaiting(timeout("network_limited")));
  EXPECT_EQ(metadataTimeoutAdvice(timeout("network_limited")),
            QStringLiteral("当前网络环境可能限制连接：请切换 Wi-Fi 或移动网络后再试。"));
  EXPECT_FALSE(canKeepWaiting(timeout("no_peers")));
  EXPECT_TRUE(canKeepWaiting(timeout("metadata_pending")));
  EXPECT_EQ(metadataTimeoutAdvice(timeout("metadata_pending")),
            QStringLiteral("已经连上一些节点，资源信息还没传完：可以再多等一会儿。"));
  // An unknown diagnosis still allows waiting longer but gives no advice.
  EXPECT_TRUE(canKeepWaiting(timeout(std::nullopt)));
  EXPECT_FALSE(metadataTimeoutAdvice(timeout(std::nullopt)));
  // Waiting longer is for timeouts: a malformed link would not get better with time.
  EXPECT_FALSE(canKeepWaiting(AppError::create(AppErrorCode::invalidMagnet, QStringLiteral("Magnet 链接格式不正确"))));

  EXPECT_EQ(keepWaitingLine(std::nullopt), QStringLiteral("正在继续等待…"));
  // The third value, 4, is the one that reaches the text; the 10 before it does not. When the
  // third value is 0, the line says that no source was found yet.
  EXPECT_EQ(keepWaitingLine(ParseDiagnostics{true, 10, 4, 0}), QStringLiteral("正在继续等待… 已连接 4 个来源"));
  EXPECT_EQ(keepWaitingLine(ParseDiagnostics{true, 10, 0, 0}), QStringLiteral("正在继续等待… 暂未发现可用来源"));
}

}  // namespace
}  // namespace ovra
