#pragma once
// The small rounded state labels that task and file rows share across pages.

#include <QColor>
#include <QWidget>

#include "app/downloads/task.h"
#include "app/shell/ui/tones.h"

namespace ovra {

// A fully rounded one-line label (bold, small, elided) in one colour over that colour at 20 % opacity in
// the dark theme and 9 % in the light theme.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const QColor& color);
    QString text() const { return text_; }
    virtual QColor color() const { return color_; }
    QColor backgroundColor() const;

    static qreal backgroundOpacity(const AppTheme& theme) { return theme.isDark() ? 0.20 : 0.09; }
    static TextStyle textStyle(const AppTheme& theme);
    // What a pill with this text needs, for views that paint pills themselves.
    static QSize sizeFor(const QString& text, const AppTheme& theme);
    // Paints a pill into rect; shared with item delegates so a painted row looks like the widget.
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& color,
                      const AppTheme& theme);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor color_;
};

// The state of a download task: "下载中" only once bytes are flowing, else "正在获取资源".
QString taskStatusLabel(TaskStatus status, bool fetching, double progress);
StatusTone::Value taskStatusTone(TaskStatus status);
QColor taskStatusColor(const AppTheme& theme, TaskStatus status);

// The StatusPill of a task; the colour follows the theme of the view it sits in.
class TaskStatusPill : public StatusPill {
    Q_OBJECT
public:
    TaskStatusPill(TaskStatus status, bool fetching, double progress, QWidget* parent = nullptr);
    void setState(TaskStatus status, bool fetching, double progress);
    TaskStatus status() const { return status_; }

    // Resolved from the theme of the view at each call, so a theme switch needs no notice.
    QColor color() const override;

private:
    TaskStatus status_;
};

}  // namespace ovra
