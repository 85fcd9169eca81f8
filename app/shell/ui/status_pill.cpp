#include "app/shell/ui/status_pill.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/shell/ui/kit_support.h"

namespace ovra {

namespace status_pill_detail {
constexpr qreal kPadH = 8;
constexpr qreal kPadV = 2;
}  // namespace status_pill_detail

StatusPill::StatusPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void StatusPill::setColor(const QColor& color) {
    color_ = color;
    update();
}

QColor StatusPill::backgroundColor() const { return withOpacity(color(), backgroundOpacity(themeOf(this))); }

TextStyle StatusPill::textStyle(const AppTheme& theme) { return theme.text.labelSmall.withWeight(700).withSize(11); }

QSize StatusPill::sizeFor(const QString& text, const AppTheme& theme) {
    const TextStyle s = textStyle(theme);
    return QSize(int(std::ceil(textWidth(text, s) + 2 * status_pill_detail::kPadH)),
                 int(std::ceil(s.lineHeightPx() + 2 * status_pill_detail::kPadV)));
}

void StatusPill::paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color,
                       const AppTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, withOpacity(color, backgroundOpacity(theme)));
    drawElidedText(painter, rect.adjusted(status_pill_detail::kPadH, 0, -status_pill_detail::kPadH, 0), text,
                   textStyle(theme), color);
    painter.restore();
}

QSize StatusPill::sizeHint() const { return sizeFor(text_, themeOf(this)); }

QSize StatusPill::minimumSizeHint() const {
    const QSize full = sizeHint();
    return QSize(std::min(full.width(), full.height() * 2), full.height());
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), text_, color(), themeOf(this));
}

QString taskStatusLabel(TaskStatus status, bool fetching, double progress) {
    switch (status) {
        case TaskStatus::downloading:
            // A NaN progress means "unknown", which is not evidence of nothing flowing.
            return !fetching && (progress > 0 || std::isnan(progress)) ? QStringLiteral("下载中")
                                                                       : QStringLiteral("正在获取资源");
        case TaskStatus::completed: return QStringLiteral("下载完成");
        case TaskStatus::paused: return QStringLiteral("暂停");
        case TaskStatus::failed: return QStringLiteral("下载失败");
        case TaskStatus::parsing: return QStringLiteral("解析中");
        case TaskStatus::verifying: return QStringLiteral("校验中");
        case TaskStatus::waiting:
        case TaskStatus::queued: return QStringLiteral("等待下载中");
        case TaskStatus::deleted: return QStringLiteral("已删除");
    }
    return {};
}

StatusTone::Value taskStatusTone(TaskStatus status) {
    switch (status) {
        case TaskStatus::downloading: return StatusTone::inProgress;
        case TaskStatus::completed: return StatusTone::settled;
        case TaskStatus::paused: return StatusTone::needsAction;
        case TaskStatus::failed:
        case TaskStatus::deleted: return StatusTone::failed;
        default: return StatusTone::neutral;
    }
}

QColor taskStatusColor(const AppTheme& theme, TaskStatus status) {
    return StatusTone::color(theme, taskStatusTone(status));
}

TaskStatusPill::TaskStatusPill(TaskStatus status, bool fetching, double progress, QWidget* parent)
    : StatusPill(taskStatusLabel(status, fetching, progress), QColor(), parent), status_(status) {}

void TaskStatusPill::setState(TaskStatus status, bool fetching, double progress) {
    status_ = status;
    setText(taskStatusLabel(status, fetching, progress));
    update();
}

QColor TaskStatusPill::color() const { return taskStatusColor(themeOf(this), status_); }

}  // namespace ovra
