/*
 * Builds the panel that serves as both rail and drawer: a header, a scrolling list of entries and
 * the account card beneath. Clicks leave it as signals and do not change the marking; the owner
 * navigates and then calls setCurrentIndex. Two watches feed the content: the current user goes to
 * the card, the number of active tasks to the badge of entry 2. Entries and card paint their own
 * backgrounds from the theme at their place.
 */
#include "app/shell/home/navigation_panel.h"

#include "app/core/container/service_container.h"

#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ovra {

namespace navigation_detail {

// The panel's colours: the container roles, and the rail's own label and icon colours.
QColor selectedFill(const AppTheme &theme) { return theme.colors.primaryContainer; }
QColor selectedLabel(const AppTheme &theme) { return theme.colors.onPrimaryContainer; }
QColor plainLabel(const AppTheme &theme) { return theme.shell.navigationLabel; }
QColor selectedIcon(const AppTheme &theme) { return theme.shell.navigationSelectedIcon; }

}  // namespace navigation_detail

// The index is also the branch number that HomeShell passes to goBranch, so the order must match
// the navigation's branches. Tab 3 has no label: the list skips it and the account card stands for
// it.
const std::array<ShellTab, 6> &shellTabs() {
  static const std::array<ShellTab, 6> tabs = {{
      {0, "首页", AppIconRef::line("house"), "home"},
      {1, "云盘", AppIconRef::brandIcon("cloud-drive"), "cloud"},
      {2, "传输", AppIconRef::line("arrow-up-down"), "transfer"},
      {3, nullptr, AppIconRef::line("user"), "mine"},
      {4, "福利中心", AppIconRef::brandIcon("gift"), "welfare"},
      {5, "公告", AppIconRef::line("megaphone"), "announcements"},
  }};
  return tabs;
}

NavigationEntry::NavigationEntry(const AppIconRef &icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), icon_(icon) {
  setText(label);
  setFixedHeight(46);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavigationEntry::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void NavigationEntry::setBadge(std::optional<QString> badge) {
  if (badge == badge_) return;
  badge_ = std::move(badge);
  update();
}

void NavigationEntry::paintEvent(QPaintEvent *) {
  namespace d = navigation_detail;
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  // Selection wins over hovering, so a selected entry looks the same under the mouse.
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(d::selectedFill(theme));
    p.drawRoundedRect(box, 13, 13);
  } else if (underMouse()) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.surfaceContainerLow);
    p.drawRoundedRect(box, 13, 13);
  }
  qreal x = 13;
  const QColor iconColor = selected_ ? d::selectedIcon(theme) : theme.colors.onSurfaceVariant;
  paintAppIcon(p, QRectF(x, (height() - 19) / 2.0, 19, 19), icon_, iconColor);
  x += 19 + 11;

  qreal right = width() - 13;
  // The label gets what icon and badge leave. In an entry 200 wide it starts at 13 + 19 + 11 = 43
  // and ends at 187. A badge text 40 wide makes a pill of 58 from 129 to 187, and the label then
  // ends at 121, 78 wide instead of 144.
  if (badge_) {
    TextStyle badgeStyle = theme.text.bodySmall.withSize(10.5).withWeight(600);
    const qreal w = textWidth(*badge_, badgeStyle) + 18;
    const qreal h = badgeStyle.lineHeightPx() + 6;
    const QRectF pill(right - w, (height() - h) / 2.0, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.surfaceContainerHigh);
    p.drawRoundedRect(pill, h / 2, h / 2);
    drawElidedText(p, pill, *badge_, badgeStyle, theme.colors.onSurfaceVariant);
    right = pill.left() - 8;
  }
  TextStyle label = theme.text.bodyMedium.withSize(14).withWeight(selected_ ? 800 : 600);
  drawElidedText(p, QRectF(x, 0, right - x, height()), text(), label,
                 selected_ ? d::selectedLabel(theme) : d::plainLabel(theme), Qt::AlignLeft | Qt::AlignVCenter);
}

NavigationAccountCard::NavigationAccountCard(ServiceContainer &container, QWidget *parent)
    : QAbstractButton(parent), container_(&container) {
  setObjectName(QStringLiteral("navigation_account_card"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(62);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(11);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  const AppTheme &theme = themeOf(parent);
  title_ =
      makePlainLabel(QString(), theme.text.bodyMedium.withSize(13.5).withWeight(800), theme.colors.onSurface, this);
  title_->setObjectName(QStringLiteral("navigation_account_title"));
  hint_ = makePlainLabel(QString(), theme.text.bodySmall.withSize(11.5), theme.colors.onSurfaceVariant, this);
  hint_->setObjectName(QStringLiteral("navigation_account_hint"));
  for (QLabel *label : {title_, hint_}) {
    // Lets clicks on the texts reach the card, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an explicit minimum the text's own width would be the least width of the label, and
    // a long nickname could not be cut to fit.
    label->setMinimumWidth(1);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  auto *chevron = new AppIcon(AppIconRef::line("chevron-right"), 16, std::nullopt, this);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  setAmbientIconColor(chevron, theme.colors.onSurfaceVariant);
  row->addWidget(chevron);
  // Gives the card its signed-out avatar and texts until a user is set.
  setUser(std::nullopt);
}

QString NavigationAccountCard::title() const {
  // A nickname of blanks counts as empty and gives the signed-out title, while hint() goes only by
  // whether there is a user.
  const QString nickname = user_ ? user_->nickname.trimmed() : QString();
  return nickname.isEmpty() ? QStringLiteral("未登录") : nickname;
}

QString NavigationAccountCard::hint() const {
  return user_ ? QStringLiteral("查看账号与更多") : QStringLiteral("登录后可在新设备看到资源与文件树");
}

// Builds a new avatar on every call, even for the same user, then refreshes the texts.
void NavigationAccountCard::setUser(const std::optional<ShellUser> &user) {
  user_ = user;
  auto *row = static_cast<QHBoxLayout *>(layout());
  if (avatar_) {
    // Taken out of the row, hidden and detached at once, so the old avatar never stands beside the
    // new one; its deletion waits for the event loop.
    row->removeWidget(avatar_);
    avatar_->hide();
    avatar_->setParent(nullptr);
    avatar_->deleteLater();
    avatar_ = nullptr;
  }
  if (container_) {
    // The hook receives a pointer into user_, or null when signed out; the next setUser changes
    // what it points to. It may give no avatar, and the texts then start at the card's left
    // margin.
    avatar_ = featureHooks().userAvatar(*container_, user_ ? &*user_ : nullptr, 36);
    if (avatar_) {
      avatar_->setParent(this);
      avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->insertWidget(0, avatar_);
    }
  }
  showTexts();
}

// Cuts both texts to the present label widths, so it has to run again after a change of user, size
// or font. The tooltip keeps the full title.
void NavigationAccountCard::showTexts() {
  const auto fit = [](QLabel *label, const QString &text) {
    // A label without a width yet is measured as 1, which keeps the limit positive.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(1, label->width())));
  };
  fit(title_, title());
  fit(hint_, hint());
  title_->setToolTip(title());
}

void NavigationAccountCard::resizeEvent(QResizeEvent *event) {
  QAbstractButton::resizeEvent(event);
  showTexts();
}

// Restyles even when the value is unchanged, unlike NavigationEntry::setSelected.
void NavigationAccountCard::setSelected(bool selected) {
  selected_ = selected;
  restyle();
}

void NavigationAccountCard::restyle() {
  // The theme is the one of the place the card is shown in, known only once it is there.
  const AppTheme &theme = themeOf(this);
  styleLabel(title_, theme.text.bodyMedium.withSize(13.5).withWeight(800),
             selected_ ? navigation_detail::selectedLabel(theme) : theme.colors.onSurface);
  // Selection recolours the title only; the hint keeps its colour.
  styleLabel(hint_, theme.text.bodySmall.withSize(11.5), theme.colors.onSurfaceVariant);
  showTexts();
  update();
}

void NavigationAccountCard::showEvent(QShowEvent *event) {
  QAbstractButton::showEvent(event);
  restyle();
}

void NavigationAccountCard::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(selected_ ? navigation_detail::selectedFill(theme) : theme.colors.surfaceContainerLow);
  p.drawRoundedRect(QRectF(rect()), 16, 16);
}

NavigationPanel::NavigationPanel(ServiceContainer &container, bool rail, QWidget *parent)
    : QWidget(parent), rail_(rail) {
  setObjectName(rail ? QStringLiteral("navigation_rail") : QStringLiteral("navigation_drawer"));
  setFixedWidth(rail ? kRailWidth : ThemeMetrics::drawerWidth);
  const AppTheme &theme = themeOf(parent);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(14, 18, 14, 16);
  column->setSpacing(0);

  auto *header = new QHBoxLayout;
  header->setContentsMargins(4, 0, 0, 14);
  header->setSpacing(9);
  header->addWidget(new BrandIcon(AppIconRef::brandIcon("app_logo"), 34, this));
  auto *name = makeThemedLabel(
      QStringLiteral("Orvane"), theme.text.titleMedium.withSize(16).withWeight(800),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  header->addWidget(name, 1);
  if (!rail) {
    auto *close = new AppBarIconButton(
        AppIconRef::line("x"), QStringLiteral("关闭"), [this] { emit closeRequested(); }, this);
    close->setObjectName(QStringLiteral("navigation_close_button"));
    setAmbientIconColor(close, theme.colors.onSurfaceVariant);
    header->addWidget(close);
  }
  column->addLayout(header);

  auto *list = new QWidget;
  auto *entries = new QVBoxLayout(list);
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(2);
  for (const ShellTab &tab : shellTabs()) {
    // Leaves out tab 3, so entry(3) gives null.
    if (!tab.label) continue;
    auto *entry = new NavigationEntry(tab.icon, QString::fromUtf8(tab.label), list);
    entry->setObjectName(QStringLiteral("navigation_entry_%1").arg(tab.index));
    const int index = tab.index;
    connect(entry, &QAbstractButton::clicked, this, [this, index] { emit tabChosen(index); });
    entries->addWidget(entry);
    entries_.emplace_back(index, entry);
  }
  entries->addStretch(1);
  auto *scroll = makePlainScrollArea(list, this);
  // The list takes all spare height and scrolls when short of it, which keeps the account card at
  // the bottom.
  column->addWidget(scroll, 1);

  account_ = new NavigationAccountCard(container, this);
  connect(account_, &QAbstractButton::clicked, this, [this] { emit accountChosen(); });
  column->addSpacing(10);
  column->addWidget(account_);

  // The callbacks hold a guarded pointer, so a call after the panel is gone does nothing. The
  // watches come after the entries and the card because their callbacks use both.
  QPointer<NavigationPanel> self(this);
  userWatch_ = featureHooks().watchCurrentUser(container, [self](const CurrentUserState &state) {
    // The user counts only with the presence signedIn; in any other state the card shows its
    // signed-out form, even if the state carries a user.
    if (self) self->account_->setUser(state.presence == UserPresence::signedIn ? state.user : std::nullopt);
  });
  taskWatch_ = featureHooks().watchActiveTaskCount(container, [self](qint64 active) {
    if (self) self->setActiveTaskCount(active);
  });
  setCurrentIndex(0);
}

NavigationEntry *NavigationPanel::entry(int index) const {
  for (const auto &[at, entry] : entries_)
    if (at == index) return entry;
  return nullptr;
}

// Exactly one place is marked for a known tab: 2 marks its entry, 3 the account card and no entry.
// An unknown index clears every mark.
void NavigationPanel::setCurrentIndex(int index) {
  current_ = index;
  for (const auto &[at, entry] : entries_) entry->setSelected(at == index);
  account_->setSelected(index == 3);
}

std::optional<QString> NavigationPanel::badgeTextFor(qint64 active) {
  // Zero and negative counts remove the badge; 3 gives "3 个任务".
  if (active <= 0) return std::nullopt;
  return QString::number(active) + QStringLiteral(" 个任务");
}

void NavigationPanel::setActiveTaskCount(qint64 active) {
  if (auto *transfer = entry(2)) transfer->setBadge(badgeTextFor(active));
}

void NavigationPanel::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.surface);
  if (rail_) {
    p.drawRect(rect());
    return;
  }
  // Rounded on the side that faces the content.
  QPainterPath path;
  const QRectF box = rect();
  // The shape starts 26 to the left of the panel, as wide as its corner radius. In a panel 300
  // wide it runs from -26 to 300, so the left corners fall outside and only the right ones look
  // round.
  path.addRoundedRect(box.adjusted(-26, 0, 0, 0), 26, 26);
  p.setClipRect(box);
  p.drawPath(path);
}

}  // namespace ovra
