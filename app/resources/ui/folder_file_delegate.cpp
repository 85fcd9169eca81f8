/*
 * Paints a folder's file list row by row and maps a click back to what was painted there. paint
 * handles a header by itself; a file row is built up as card, kind tile, then either the check
 * mark or the download status, and last the texts in the width that remains. sizeHint, hitTest and
 * paint share the same margins and offsets, so a change to one of them has to be carried to the
 * others. No state is kept here: rows, selection, folder and tasks are read from the model at each
 * call.
 */
#include "app/resources/ui/folder_file_delegate.h"

#include "app/core/format.h"
#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_file_list_model.h"
#include "app/shell/ui/kit.h"

#include <QPainter>
#include <QPainterPath>

namespace ovra {

namespace {

// The cast is unchecked, so the view must use a ResourceFileListModel directly, without a proxy
// model.
const ResourceFileListModel *modelOf(const QModelIndex &index) {
  return static_cast<const ResourceFileListModel *>(index.model());
}

// Used for both drawing and hit testing, so the click target stays the drawn button. It is
// measured from the bottom of the row, which makes it independent of the header's height.
QRectF sortButtonRect(const QRectF &area) { return QRectF(area.right() - 130, area.bottom() - 34, 130, 30); }

// Half the height as radius gives round ends. The painter's pen and brush are left changed, so
// callers set their own before drawing on.
void drawPill(QPainter &p, const QRectF &box, const QString &text, const QColor &fill, const QColor &ink,
              const TextStyle &style) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  drawElidedText(p, box, text, style, ink, Qt::AlignCenter);
}

// A group header: the kind and count, and on the first one the sort button.
void paintFolderHeaderRow(QPainter &p, const QRectF &area, const FileListRow &row, const ResourceFileListModel &model,
                          const AppTheme &theme) {
  // Measured from the bottom like the sort button, so the extra height of later headers becomes
  // space above the text.
  const QRectF line(area.left() + 4, area.bottom() - 32, area.width() * 0.5, 26);
  drawElidedText(p, line, mediaKindLabel(row.mediaType) + QStringLiteral("  %1 个").arg(row.count),
                 theme.text.bodyMedium.withWeight(QFont::DemiBold), theme.colors.onSurface,
                 Qt::AlignLeft | Qt::AlignVCenter);
  if (row.firstHeader) {
    const QRectF button = sortButtonRect(area);
    // The text ends 22 before the button's right edge and the icon starts 18 before it, which
    // leaves a gap of 4.
    drawElidedText(p, button.adjusted(0, 0, -22, 0),
                   QStringLiteral("排序：") + folderrules::sortOrderLabel(model.sortOrder()), theme.text.bodySmall,
                   theme.colors.primary, Qt::AlignRight | Qt::AlignVCenter);
    paintAppIcon(p, QRectF(button.right() - 18, button.center().y() - 8, 16, 16), AppIconRef::line("arrow-up-down"),
                 theme.colors.primary);
  }
}

// The run's card: rounded at its ends, a divider above every row but the first.
void paintFolderRunCard(QPainter &p, const QStyleOptionViewItem &option, const QRectF &area, const FileListRow &row,
                        const AppTheme &theme) {
  const qreal r = 16;
  QPainterPath card;
  // Where the run goes on, the shape reaches 16 past the row, so its rounded corners land outside
  // and are clipped; neighbouring rows then join into one card. The clip stays set until paint
  // restores the painter.
  card.addRoundedRect(area.adjusted(0, row.firstInRun ? 0 : -r, 0, row.lastInRun ? 0 : r), r, r);
  p.setClipRect(option.rect);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.kit.cardSurface);
  p.drawPath(card);
  if (option.state & QStyle::State_MouseOver) {
    p.setBrush(withOpacity(theme.colors.onSurface, 0.04));
    p.drawPath(card);
  }
  if (!row.firstInRun) {
    p.setPen(QPen(theme.divider, 1));
    p.drawLine(QPointF(area.left() + 72, area.top() + 0.5), QPointF(area.right() - 14, area.top() + 0.5));
  }
}

// The leading kind tile; returns its rectangle.
QRectF paintFolderKindTile(QPainter &p, const QRectF &area, const ResourceFile &file, const AppTheme &theme) {
  // The kind is passed on by its number, so ResourceMediaType and FileTypeTile::MediaType have to
  // number their kinds alike.
  const auto look = FileTypeTile::lookFor(FileTypeTile::MediaType(int(file.mediaType)), false);
  const ToneColors tone = IconTone::colors(theme, look.tone);
  const QRectF tile(area.left() + 14, area.center().y() - 22, 44, 44);
  p.setPen(Qt::NoPen);
  p.setBrush(tone.background);
  p.drawRoundedRect(tile, 12, 12);
  // A look may come without an icon, and the tile is then left plain. The icon's side is a share
  // of the tile's: a factor of 0.5 would give 22, centred in the 44.
  if (look.icon) {
    const qreal side = 44 * look.factor;
    paintAppIcon(p, QRectF(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side), *look.icon,
                 tone.foreground);
  }
  return tile;
}

// The check mark of selection mode.
void paintFolderSelectionMark(QPainter &p, const QRectF &area, bool selected, const AppTheme &theme) {
  const QRectF mark(area.right() - 40, area.center().y() - 12, 24, 24);
  if (selected) {
    QLinearGradient gradient(mark.topLeft(), mark.bottomRight());
    gradient.setColorAt(0, theme.kit.progressStart);
    gradient.setColorAt(1, theme.kit.progressEnd);
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawEllipse(mark);
    paintAppIcon(p, mark.adjusted(5, 5, -5, -5), AppIconRef::line("check"), theme.kit.onBrand);
  } else {
    p.setBrush(Qt::NoBrush);
    // The circle is inset by 1 so that the outer half of the 1.5 pen, 0.75, stays inside the same
    // 24 box the filled mark uses.
    p.setPen(QPen(theme.colors.outline, 1.5));
    p.drawEllipse(mark.adjusted(1, 1, -1, -1));
  }
}

// The trailing status outside selection mode: a failed task's retry, a running task's progress, or the
// file's action and status label.
void paintFolderFileStatus(QPainter &p, const QRectF &trailing, const ResourceFolder &folder, const ResourceFile &file,
                           const std::optional<Task> &task, const AppTheme &theme) {
  const TextStyle small = theme.text.bodySmall;
  // A local copy outranks the task in both branches below, so a failed or running task left on a
  // file that is already here does not hide its downloaded label.
  const bool local = folderrules::hasLocalCopy(folder, file);
  // Availability is the looser test: it asks only for the local file, not for a completed status.
  // A file can therefore offer its menu while local is false and its status is drawn as a pill.
  const auto availability = folderrules::fileAvailability(folder, file);
  // The right edge of the space still free; the last branch moves it left past the button or icon
  // before placing the label.
  qreal right = trailing.right();
  if (task && !local && task->status == TaskStatus::failed) {
    const QRectF retry(right - 52, trailing.center().y() - 14, 52, 28);
    drawPill(p, retry, QStringLiteral("重试"), theme.colors.error, theme.colors.onError, small);
    // The label starts 74 left of the retry pill and is 68 wide, leaving a gap of 6. Together the
    // two take 126 of the 136 that trailing offers.
    drawPill(p, QRectF(retry.left() - 74, retry.top(), 68, 28), QStringLiteral("下载失败"), theme.colors.errorContainer,
             theme.colors.onErrorContainer, small);
  } else if (task && !local &&
             (task->status == TaskStatus::downloading || task->status == TaskStatus::verifying ||
              task->status == TaskStatus::parsing || task->status == TaskStatus::queued ||
              task->status == TaskStatus::waiting)) {
    // Clamped so that the filled part can never leave its track, whatever progress the task
    // reports. At 0.4 it is 30.4 of 76 wide.
    const double progress = std::clamp(task->progress, 0.0, 1.0);
    drawElidedText(p, QRectF(right - 76, trailing.center().y() - 18, 76, 16), Format::percent(progress, 0), small,
                   theme.colors.onSurfaceVariant, Qt::AlignRight | Qt::AlignVCenter);
    const QRectF bar(right - 76, trailing.center().y() + 4, 76, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.surfaceContainerHighest);
    p.drawRoundedRect(bar, 2.5, 2.5);
    // The gradient spans the whole track, not the filled part, so a given spot keeps its colour as
    // the bar grows.
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, theme.kit.progressStart);
    gradient.setColorAt(1, theme.kit.progressEnd);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * progress, bar.height()), 2.5, 2.5);
  } else {
    // Reached without a task, with a local copy, or with a task in another state such as paused;
    // the file's own status decides from here on.
    if (availability == folderrules::FileAvailability::download) {
      const QRectF button(right - 52, trailing.center().y() - 14, 52, 28);
      drawPill(p, button, QStringLiteral("下载"), theme.colors.primary, theme.colors.onPrimary, small);
      right = button.left() - 6;
    } else if (availability == folderrules::FileAvailability::openLocal) {
      paintAppIcon(p, QRectF(right - 22, trailing.center().y() - 10, 20, 20), AppIconRef::line("ellipsis-vertical"),
                   theme.colors.onSurfaceVariant);
      right -= 30;
    }
    // A file that is not downloaded has no label, so its download button stands alone.
    if (const auto label = folderrules::fileStatusLabel(local, file.downloadStatus)) {
      const QColor ink = local ? theme.colors.onSurfaceVariant
                               : StatusTone::color(theme, folderrules::fileStatusTone(file.downloadStatus));
      // The extra 16 is padding for the pill, 8 on each side; a local copy's label is plain text
      // and needs none.
      const qreal w = textWidth(*label, small) + (local ? 0 : 16);
      const QRectF box(right - w, trailing.center().y() - 12, w, 24);
      if (local) {
        drawElidedText(p, box, *label, small, ink, Qt::AlignRight | Qt::AlignVCenter);
      } else {
        drawPill(p, box, *label, withOpacity(ink, 0.12), ink, small);
      }
    }
  }
}

}  // namespace

// The first header is 14 + 34 = 48 high and later ones 18 + 34 = 52, the larger part above being
// the gap to the run before. The 34 is the strip at the bottom that the sort button is measured
// from.
QSize FolderFileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const FileListRow &row = modelOf(index)->rows()[std::size_t(index.row())];
  if (row.header) return QSize(option.rect.width(), (row.firstHeader ? 14 : 18) + 34);
  return QSize(option.rect.width(), 76);
}

// rowRect has to be the rectangle the row was painted in, since the same margins are applied to it
// as in paint.
FolderFileDelegate::Hit FolderFileDelegate::hitTest(const QModelIndex &index, const QRect &rowRect, const QPoint &pos) {
  const auto *model = modelOf(index);
  const FileListRow &row = model->rows()[std::size_t(index.row())];
  const QRectF area = QRectF(rowRect).adjusted(kSide, 0, -kSide, 0);
  if (row.header) return row.firstHeader && sortButtonRect(area).contains(pos) ? Hit::sortButton : Hit::none;
  // There is no right limit, so the margin beside the card counts too: in a row 400 wide starting
  // at 0, area ends at 384 and the trailing part begins at 234. The file is not looked at, so the
  // hit does not say which action is shown. In selection mode the whole row is one target.
  if (!model->selectionMode() && pos.x() >= area.right() - kTrailingWidth) return Hit::trailingAction;
  return Hit::row;
}

// The card comes first because it sets the clip and would cover anything drawn before it. Both
// ways out restore the painter, which also lifts that clip.
void FolderFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const auto *model = modelOf(index);
  const FileListRow &row = model->rows()[std::size_t(index.row())];
  const AppTheme &theme = themeOf(qobject_cast<const QWidget *>(option.widget));
  QPainter &p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(option.rect).adjusted(kSide, 0, -kSide, 0);
  if (row.header) {
    paintFolderHeaderRow(p, area, row, *model, theme);
    p.restore();
    return;
  }
  const ResourceFile &file = *model->fileAt(index.row());
  paintFolderRunCard(p, option, area, row, theme);
  const QRectF tile = paintFolderKindTile(p, area, file, theme);
  // Its left edge is the one hitTest uses; the 14 is padding on the right.
  const QRectF trailing(area.right() - kTrailingWidth, area.top(), kTrailingWidth - 14, area.height());
  if (model->selectionMode()) {
    paintFolderSelectionMark(p, area, model->isSelected(file.id), theme);
  } else {
    // The folder is needed here because it holds the local files that the status rules consult.
    paintFolderFileStatus(p, trailing, *model->folder(), file, model->taskOf(file), theme);
  }
  // Title and subtitle.
  const TextStyle small = theme.text.bodySmall;
  const qreal textLeft = tile.right() + 12;
  // Selection mode frees the space of the status, so the texts get wider: in a row 400 wide they
  // end at 330 instead of 228.
  const qreal textRight = (model->selectionMode() ? area.right() - 48 : trailing.left()) - 6;
  drawElidedText(p, QRectF(textLeft, area.top() + 16, textRight - textLeft, 22), file.name,
                 theme.text.bodyMedium.withWeight(QFont::DemiBold), theme.colors.onSurface,
                 Qt::AlignLeft | Qt::AlignVCenter);
  QString subtitle = Format::bytes(file.size) + QStringLiteral(" · ") + mediaKindLabel(file.mediaType);
  const QString folderPart = folderrules::folderPartOf(file.path);
  // The folder is added only where another file has the same name, to tell the two apart. A "."
  // means the path has no folder part worth showing.
  if (model->isDuplicateNameAt(index.row()) && folderPart != QStringLiteral("."))
    subtitle += QStringLiteral(" · ") + folderPart;
  drawElidedText(p, QRectF(textLeft, area.top() + 40, textRight - textLeft, 18), subtitle, small,
                 theme.colors.onSurfaceVariant, Qt::AlignLeft | Qt::AlignVCenter);
  p.restore();
}

}  // namespace ovra
