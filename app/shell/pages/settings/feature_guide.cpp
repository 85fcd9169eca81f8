/*
 * Presents a numbered list of feature descriptions in a sheet over the page's window.
 * openFeatureGuide() filters the built-in entries for the device, builds the dialog from them and
 * hands it to an overlay. The dialog cannot close itself; it only calls the function it was given,
 * which reaches the overlay through a shared holder. Texts and numbers are fixed when the dialog
 * is built.
 */
#include "app/shell/pages/settings/feature_guide.h"

#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

// Returns the entries in table order, leaving out those marked mobileOnly when device state is not
// supported: all eight with true, four with false.
std::vector<FeatureGuideEntry> featureGuideEntries(bool deviceStateSupported) {
  struct Row {
    const char *title;
    const char *description;
    bool mobileOnly;
  };
  // The table keeps plain pointers to literals, and QString::fromUtf8 below converts them on each
  // call, so the texts have to be UTF-8. Their order here is the order on screen.
  static const Row rows[] = {
      {"同时下载文件数", "控制同时下载的任务数量，数值越高，能同时推进的任务越多。", false},
      {"继续下载未完成任务", "打开 App 后自动接上之前没下完的任务。", false},
      {"低电量停止下载", "电量较低时自动暂停下载，优先保证日常使用。", true},
      {"移动网络停止下载", "使用移动数据时暂停下载，避免消耗流量。", true},
      {"共享加速", "仅在 Wi-Fi 下参与资源互助，让来源更稳定，大家都能获得更顺畅的下载体验。", true},
      {"自动识别剪贴板", "复制链接后打开 App，会自动识别并填入。", false},
      {"仅 Wi-Fi 准备字幕翻译", "字幕翻译所需数据只在 Wi-Fi 下准备，不消耗移动流量。", false},
      {"允许后台生成字幕", "锁屏或切到后台后仍可继续生成字幕，首次使用需在系统设置中允许后台运行。", true},
  };
  std::vector<FeatureGuideEntry> entries;
  for (const Row &row : rows) {
    if (row.mobileOnly && !deviceStateSupported) continue;
    entries.push_back({QString::fromUtf8(row.title), QString::fromUtf8(row.description)});
  }
  return entries;
}

namespace feature_guide_detail {

class NumberBadge : public QWidget {
 public:
  NumberBadge(int number, QWidget *parent) : QWidget(parent), number_(number) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent *) override {
    const AppTheme &theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(theme.colors.primary, 0.10));
    p.drawEllipse(rect());
    // The number is drawn in the full primary colour over a disc of the same colour at 10 %
    // opacity.
    drawElidedText(p, rect(), QString::number(number_), theme.text.bodySmall.withSize(12).withWeight(700),
                   theme.colors.primary);
  }

 private:
  int number_;
};

}  // namespace feature_guide_detail

FeatureGuideItem::FeatureGuideItem(int number, const FeatureGuideEntry &entry, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("feature_guide_item"));
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Aligned to the top, so the badge stays beside the title when the description wraps over
  // several lines.
  row->addWidget(new feature_guide_detail::NumberBadge(number, this), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto *title = makeThemedLabel(
      entry.title, theme.text.bodyMedium.withSize(15).withWeight(600),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title->setObjectName(QStringLiteral("feature_guide_title"));
  auto *description = makeThemedLabel(
      entry.description, theme.text.bodySmall.withSize(12.5).withLineHeight(1.45),
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  description->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(description);
  row->addLayout(texts, 1);
}

FeatureGuideDialog::FeatureGuideDialog(const std::vector<FeatureGuideEntry> &entries, std::function<void()> close,
                                       QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("settings-feature-guide"));
  const AppTheme &theme = themeOf(parent);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  // The drag handle.
  auto *handle = new QWidget(this);
  handle->setFixedSize(36, 4);
  handle->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                            .arg(theme.colors.outline.name())
                            .arg(ThemeMetrics::dragHandleRadius));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  column->addSpacing(8);

  auto *header = new QHBoxLayout;
  header->setContentsMargins(20, 0, 12, 8);
  auto *title = makeThemedLabel(
      QStringLiteral("功能介绍"), theme.text.titleMedium.withSize(17).withWeight(700),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  header->addWidget(title, 1);
  // The close function is moved into this button, so it is the only part of the dialog that can
  // call it.
  auto *closeButton = new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭"), std::move(close), this);
  closeButton->setObjectName(QStringLiteral("feature_guide_close"));
  header->addWidget(closeButton);
  column->addLayout(header);

  auto *body = new QWidget;
  auto *list = new QVBoxLayout(body);
  list->setContentsMargins(20, 8, 20, 24);
  list->setSpacing(18);
  // Numbers are given after filtering and so have no gaps: "自动识别剪贴板" is 6 in the full list and 3
  // when the mobile entries are left out.
  int number = 1;
  for (const auto &entry : entries) list->addWidget(new FeatureGuideItem(number++, entry, body));
  list->addStretch(1);
  auto *scroll = makePlainScrollArea(body, this);
  // The scroll area takes the height left below the handle and the header, which stay in view
  // while the entries scroll.
  column->addWidget(scroll, 1);
}

void FeatureGuideDialog::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Rounds only the top corners. The shape reaches 20 below the widget, so for a height of 600 the
  // lower curves lie between 600 and 620 and are cut off, leaving a straight bottom edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
  p.fillPath(path, themeOf(this).pageBackground);
}

void openFeatureGuide(QWidget *page, bool deviceStateSupported) {
  if (!page || !page->window()) return;
  QWidget *window = page->window();
  // The close function is needed before the overlay exists, because the overlay takes the finished
  // content. Both share this holder, which is filled last; its QPointer turns null once the
  // overlay is destroyed, and closing then does nothing.
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  auto *content = new FeatureGuideDialog(featureGuideEntries(deviceStateSupported), [holder] {
    if (*holder) (*holder)->close();
  });
  // The content was built without a parent and so has no place to take a theme from; the page's
  // brightness is handed over explicitly.
  setThemeBrightness(content, themeOf(page).brightness);
  // The height is 82 % of the window with the fraction dropped, so 720 gives 590. It is computed
  // once, when the sheet opens.
  content->setFixedHeight(static_cast<int>(window->height() * 0.82));
  *holder = new AppSheetOverlay(window, content);
}

}  // namespace ovra
