// What the update dialog shows in each phase.

#include "app/messages/ui/update_dialog.h"
#include "app/core/format.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Each row runs one phase through updateDialogTexts. The title and version lines are checked in
// every row too, because they must not change with the phase.
TEST(UpdateDialogTextsTest, EachPhaseHasItsLinesAndButtons) {
  AppUpdateDecision decision;
  // The empty version name is shown as "未知版本", even though a build number is present.
  decision.installed = AppVersionInfo{QString(), 37};
  // The part from "+" on is cut for display: "1.5.0+42" becomes "最新版本 1.5.0".
  decision.info.latestVersionName = QStringLiteral("1.5.0+42");
  // Notes are split into lines, trimmed and stripped of blank lines, so this text gives exactly
  // two bullets, "· 更快" and "· 修复".
  decision.info.notes = QStringLiteral(" 更快 \n\n修复 ");
  struct Case {
    const char *name;
    AppUpdateProgress progress;
    bool forced;
    QStringList lines;
    QString dismiss;
    QString action;
  };
  // A total of 0 means the length is unknown, so only the received bytes are shown. With 999 of
  // 1000 bytes the 99.9% is cut to 99%, not rounded up to 100% before the end.
  const std::vector<Case> cases = {
      {"idle", {AppUpdatePhase::idle, 0, 0, {}}, false, {}, "以后再说", "立即更新"},
      {"no length yet",
       {AppUpdatePhase::downloading, 5 << 20, 0, {}},
       false,
       {QStringLiteral("正在下载（已下载 ") + Format::bytes(5 << 20) + QStringLiteral("）")},
       "",
       "取消下载"},
      {"with a length",
       {AppUpdatePhase::downloading, 999, 1000, {}},
       false,
       {QStringLiteral("正在下载 99%（") + Format::bytes(999) + QStringLiteral(" / ") + Format::bytes(1000) +
        QStringLiteral("）")},
       "",
       "取消下载"},
      {"verifying", {AppUpdatePhase::verifying, 0, 0, {}}, true, {"正在校验安装包…"}, "", "请稍候…"},
      {"permission",
       {AppUpdatePhase::needsPermission, 0, 0, {}},
       false,
       {"需要先允许安装未知来源的应用。", "打开「允许安装未知应用」后回到本页，会自动继续安装。"},
       "以后再说",
       "我已授权，继续"},
      {"launched, forced",
       {AppUpdatePhase::launched, 0, 0, {}},
       true,
       {"已调起系统安装界面，请按系统提示完成安装。", "装好新版本后重新打开即可。"},
       "退出应用",
       ""},
      {"launched",
       {AppUpdatePhase::launched, 0, 0, {}},
       false,
       {"已调起系统安装界面，请按系统提示完成安装。", "装好新版本后重新打开即可。"},
       "以后再说",
       "完成"},
      {"canceled", {AppUpdatePhase::canceled, 0, 0, {}}, false, {}, "以后再说", "重新下载"},
      {"failed",
       {AppUpdatePhase::failed, 0, 0, QStringLiteral("下载失败（HTTP 404）")},
       true,
       {"下载失败（HTTP 404）"},
       "退出应用",
       "重试"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateDialogTexts texts = updateDialogTexts(decision, c.forced, c.progress);
    EXPECT_EQ(texts.progressLines, c.lines);
    EXPECT_EQ(texts.dismissLabel, c.dismiss);
    EXPECT_EQ(texts.actionLabel, c.action);
    // Within the table only the forced flag decides the title.
    EXPECT_EQ(texts.title, c.forced ? "需要更新后才能继续使用" : "发现新版本");
    EXPECT_EQ(texts.versionLines, (QStringList{"最新版本 1.5.0", "当前版本 未知版本", "更新说明", "· 更快", "· 修复"}));
  }
  // With an unknown total the fraction stays 0.0 instead of dividing 5 by 0.
  EXPECT_EQ(updateDialogTexts(decision, false, {AppUpdatePhase::downloading, 5, 0, {}}).fraction, 0.0);
}

}  // namespace
}  // namespace ovra
