// How task states, failures, speeds and file formats read to the user, and the pills that show them.

#include "app/core/format.h"
#include "app/core/user_messages.h"
#include "app/downloads/domain/tasks/task_presentation.h"
#include "app/downloads/ui/task_status_pill.h"
#include "app/shell/ui/kit_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovra {
namespace {

TEST(TaskStatusPresentation, LabelsAndTonesOfEveryState) {
  struct Case {
    TaskStatus status;
    bool fetching;
    double progress;
    const char *label;
    StatusTone::Value tone;
  };
  // A download reads as fetching when the flag is set or its progress is exactly 0. A NaN progress
  // is not 0 and keeps the plain label. The tone comes from the status alone, so it is the same
  // for all four downloading rows.
  const Case cases[] = {
      {TaskStatus::downloading, false, 0.2, "下载中", StatusTone::inProgress},
      {TaskStatus::downloading, false, std::nan(""), "下载中", StatusTone::inProgress},
      {TaskStatus::downloading, false, 0.0, "正在获取资源", StatusTone::inProgress},
      {TaskStatus::downloading, true, 0.5, "正在获取资源", StatusTone::inProgress},
      {TaskStatus::completed, false, 1.0, "下载完成", StatusTone::settled},
      {TaskStatus::paused, false, 0.3, "暂停", StatusTone::needsAction},
      {TaskStatus::failed, false, 0.3, "下载失败", StatusTone::failed},
      {TaskStatus::parsing, false, 0, "解析中", StatusTone::neutral},
      {TaskStatus::verifying, false, 0, "校验中", StatusTone::neutral},
      {TaskStatus::waiting, false, 0, "等待下载中", StatusTone::neutral},
      {TaskStatus::queued, false, 0, "等待下载中", StatusTone::neutral},
      {TaskStatus::deleted, false, 0, "已删除", StatusTone::failed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(taskStatusText(c.status).toStdString());
    EXPECT_EQ(taskStatusLabel(c.status, c.fetching, c.progress), QString::fromUtf8(c.label));
    EXPECT_EQ(taskStatusTone(c.status), c.tone);
  }
}

TEST(TaskStatusPresentation, PillTintFollowsTheThemeOfItsView) {
  QWidget host;
  // The host owns the pill as its parent, so there is no delete here.
  auto *pill = new TaskStatusPill(TaskStatus::failed, false, 0, &host);
  // Set on the host, not the pill: the pill has to pick the theme up from the widget it sits in.
  setThemeBrightness(&host, Brightness::light);
  EXPECT_EQ(pill->color(), StatusTone::color(AppTheme::build(Brightness::light), StatusTone::failed));
  // The background is the pill's own colour at an opacity that depends on the theme: 0.09 in
  // light, 0.20 in dark.
  EXPECT_EQ(pill->backgroundColor(), withOpacity(pill->color(), 0.09));
  setThemeBrightness(&host, Brightness::dark);
  EXPECT_EQ(pill->color(), StatusTone::color(AppTheme::build(Brightness::dark), StatusTone::failed));
  EXPECT_EQ(pill->backgroundColor(), withOpacity(pill->color(), 0.20));
  // A new state changes the text and the tone but keeps the dark theme set before.
  pill->setState(TaskStatus::completed, false, 1);
  EXPECT_EQ(pill->text(), QStringLiteral("下载完成"));
  EXPECT_EQ(pill->color(), StatusTone::color(AppTheme::build(Brightness::dark), StatusTone::settled));
}

TEST(TaskFailurePresentation, ShortLabelsLongTextsAndAdvice) {
  // The code is optional because a failed task may carry none; a missing code and an empty one
  // must read the same below.
  auto failed = [](std::optional<QString> code) {
    Task t;
    t.status = TaskStatus::failed;
    t.errorCode = std::move(code);
    return t;
  };
  EXPECT_EQ(taskErrorShortLabel(failed(QStringLiteral("TASK_DOWNLOAD_STALLED"))), QStringLiteral("长时间无进度"));
  EXPECT_EQ(taskErrorShortLabel(failed(QStringLiteral("NETWORK_TIMEOUT"))), QStringLiteral("网络不可用"));
  EXPECT_EQ(taskErrorShortLabel(failed(QStringLiteral("STORAGE_FAILURE"))), QStringLiteral("存储不可用"));
  // A code this build does not know reads as the unknown kind, never as a crash or an empty label.
  EXPECT_EQ(taskErrorShortLabel(failed(QStringLiteral("SOMETHING_NEW"))), QStringLiteral("可重新下载"));
  // The unknown code travels on as the message of an error of the unknown kind, so the long text
  // is the one that error gives.
  EXPECT_EQ(taskFailureText(failed(QStringLiteral("SOMETHING_NEW"))),
            userMessageFor(*AppError::create(AppErrorCode::unknown, QStringLiteral("SOMETHING_NEW"))));
  EXPECT_EQ(taskFailureText(failed(QString())), QStringLiteral("未知错误，可以重新下载"));
  EXPECT_EQ(taskFailureText(failed(std::nullopt)), QStringLiteral("未知错误，可以重新下载"));

  const auto storage = AppError::create(AppErrorCode::storageFailure, QStringLiteral("disk"));
  // With advice, the toast is the message, a full stop and then the advice. The conflict below has
  // no advice, so its toast is the bare message without the added stop.
  EXPECT_EQ(failureToastText(storage),
            userMessageFor(storage) + QStringLiteral("。") +
                QStringLiteral("请在系统设置中允许应用使用存储空间，或清理出足够空间后重试。"));
  const auto conflict = AppError::create(AppErrorCode::conflict, QStringLiteral("x"));
  EXPECT_FALSE(errorAdviceText(*conflict).has_value());
  EXPECT_EQ(failureToastText(conflict), userMessageFor(conflict));
  // Anything thrown is normalised first: a plain exception has no advice.
  EXPECT_FALSE(errorAdviceText(std::make_exception_ptr(std::runtime_error("x"))).has_value());
}

TEST(FormatPresentation, SpeedsExtensionsAndPlayableFormats) {
  // Compared with Format::bytes, so only the "/s" suffix is fixed here and the byte format can
  // change freely.
  EXPECT_EQ(formatSpeed(0), Format::bytes(0) + QStringLiteral("/s"));
  EXPECT_EQ(formatSpeed(1536), Format::bytes(1536) + QStringLiteral("/s"));

  struct Case {
    const char *name;
    const char *extension;
    bool playable;
  };
  // The extension is what follows the last dot, so "a.b.mp4" gives "mp4", and "trailing." gives
  // nothing. It keeps the name's case, "MKV" staying "MKV", while the playable check ignores case.
  const Case cases[] = {
      {"Movie.MKV", "MKV", true}, {"song.mp3", "mp3", true}, {"a.b.mp4", "mp4", true},
      {"trailing.", "", false},   {"noext", "", false},      {"clip.avi", "avi", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension));
    EXPECT_EQ(isInAppPlayableName(QString::fromUtf8(c.name)), c.playable);
  }
  // This one takes an extension instead of a file name, and accepts spaces around it, a leading
  // dot and either case.
  EXPECT_TRUE(isInAppPlayable(QStringLiteral(" .MP4 ")));
  // The text shows the extension without its dot and in capitals, ".Avi" as "AVI"; with no
  // extension it names the format as unknown.
  EXPECT_EQ(unsupportedFormatText(QStringLiteral(".Avi")),
            QStringLiteral("暂不支持该格式（AVI）；当前支持视频 MP4 / MKV、音频 MP3。"));
  EXPECT_EQ(unsupportedFormatText(QString()),
            QStringLiteral("暂不支持该格式（未知格式）；当前支持视频 MP4 / MKV、音频 MP3。"));
}

}  // namespace
}  // namespace ovra
