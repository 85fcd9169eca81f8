// Gallery sheets of the placeholders: loading, empty, failed, and the end of a list.

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/shell/ui/app_card.h"
#include "app/shell/ui/placeholders.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace placeholder_sheets {

// Two equal panes side by side, each with a card-like background so the placeholder's extent shows.
QWidget *pane(QWidget *content, int minHeight) {
  // Makes a single pane; the equal widths come from the callers, which add both panes of a row
  // with stretch 1.
  auto *card = new AppCard(content, AppCard::Options{{8, 8, 8, 8}, {}, 16, false, {}});
  // Only a lower bound: content that needs more height can still make the pane taller.
  card->setMinimumHeight(minHeight);
  return card;
}

// Two rows of panes: loading views above, empty states below. Within each row both panes get the
// same minimum height, 300 and then 330, so their extents can be compared.
QWidget *loadingEmptySheet() {
  auto *frame = new GalleryFrame(QStringLiteral("占位 · 加载与空状态"));
  auto *row = new QHBoxLayout;
  row->setSpacing(16);
  row->addWidget(pane(new LoadingView(QStringLiteral("正在读取消息…")), 300), 1);
  // Same view with the extra flag set, beside the one that leaves it at its default.
  row->addWidget(pane(new LoadingView(QStringLiteral("正在读取登录状态…"), true), 300), 1);
  frame->body()->addLayout(row);

  auto *row2 = new QHBoxLayout;
  row2->setSpacing(16);
  // Only icon, title and message are filled in here, so the action fields keep their defaults. The
  // next pane sets them too, which shows the empty state with and without an action.
  EmptyState::Options notices;
  notices.icon = AppIconRef::line("megaphone");
  notices.title = QStringLiteral("暂无公告");
  notices.message = QStringLiteral("管理员发布的全站公告会出现在这里，下拉可重新同步。");
  row2->addWidget(pane(new ListPlaceholder(new EmptyState(notices)), 330), 1);
  EmptyState::Options cloud;
  cloud.icon = AppIconRef::brandIcon("cloud-drive");
  cloud.title = QStringLiteral("云盘还是空的");
  cloud.message = QStringLiteral("粘贴磁力链接，解析后即可保存到云盘");
  cloud.actionLabel = QStringLiteral("添加资源");
  cloud.action = [] {};
  cloud.primary = true;
  row2->addWidget(pane(new ListPlaceholder(new EmptyState(cloud)), 330), 1);
  frame->body()->addLayout(row2);
  frame->body()->addStretch();
  return frame;
}

QWidget *errorsSheet() {
  auto *frame = new GalleryFrame(QStringLiteral("占位 · 错误与列表结尾"));
  // Both errors are used twice, once in a full pane and once as an inline card, so the two
  // presentations show identical text. They differ in the last field as well as in wording.
  const ViewError signIn{QStringLiteral("登录已过期，请重新登录"), QStringLiteral("重新登录后即可继续使用云盘和下载"),
                         true};
  const ViewError network{QStringLiteral("网络连接失败"), QStringLiteral("请检查网络连接后重试"), false};
  auto *row = new QHBoxLayout;
  row->setSpacing(16);
  row->addWidget(pane(new RetryErrorView(
                          signIn, [] {}, QStringLiteral("重试")),
                      330),
                 1);
  // The compact view sits in a holder with a stretch below it. Placed straight into the pane, it
  // could be spread over the full 330 height and its compact extent would not show.
  auto *compactHolder = new QWidget;
  auto *compactColumn = new QVBoxLayout(compactHolder);
  compactColumn->setContentsMargins(8, 8, 8, 8);
  compactColumn->addWidget(new RetryErrorView(
      network, [] {}, QStringLiteral("重试"), true));
  compactColumn->addStretch();
  row->addWidget(pane(compactHolder, 330), 1);
  frame->body()->addLayout(row);

  auto *list = new QWidget;
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new InlineErrorCard(network, [] {}));
  // The first card relies on the default label and has no extra line; this one passes both, so the
  // list covers the short and the long form.
  column->addWidget(new InlineErrorCard(
      signIn, [] {}, QStringLiteral("重试"), QStringLiteral("上次同步于 10:20")));
  column->addWidget(new ListEndMarker);
  frame->body()->addWidget(list);
  frame->body()->addStretch();
  return frame;
}

}  // namespace placeholder_sheets

OVRA_GALLERY_PAGE("placeholders_loading_empty", [] { return placeholder_sheets::loadingEmptySheet(); });
OVRA_GALLERY_PAGE("placeholders_errors", [] { return placeholder_sheets::errorsSheet(); });

}  // namespace ovra::gallery
