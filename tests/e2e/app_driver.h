#pragma once

// What a journey step needs to use the app as a person does: find a widget by its objectName (or its text)
// anywhere in the app's windows, click it, type into it, and wait for a condition with a generous deadline.
// Every wait processes events, so the app keeps running while a step waits.

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractItemView;

namespace ovra::e2e {

// Generous: a loaded CI machine, an optimised or a sanitizer build.
inline constexpr int kDeadlineMs = 60000;

// Runs the event loop until `condition` holds; false when the deadline passed first.
bool waitUntil(const std::function<bool()> &condition, int deadlineMs = kDeadlineMs);

// The first visible widget named `objectName` in any top-level window (or under `within`), or null.
QWidget *findVisible(const QString &objectName, QWidget *within = nullptr);
template <class T>
T *findVisible(const QString &objectName, QWidget *within = nullptr) {
  return qobject_cast<T *>(findVisible(objectName, within));
}
// A visible button or label whose whole text is `text`, or null.
QWidget *findText(const QString &text, QWidget *within = nullptr);

// Waits until the widget is visible and gives it; null (and the tree in the log) when it never shows.
QWidget *waitForVisible(const QString &objectName, int deadlineMs = kDeadlineMs);
QWidget *waitForText(const QString &text, int deadlineMs = kDeadlineMs);

// A left click in the middle of the widget, as the mouse would do it.
void click(QWidget *widget);
// Waits for the widget named `objectName` and clicks it; false when it never showed.
bool clickWhenShown(const QString &objectName, int deadlineMs = kDeadlineMs);
// Clicks the row of `view` whose display text is `text`; false when there is no such row.
bool clickRow(QAbstractItemView *view, const QString &text);
bool hasRow(QAbstractItemView *view, const QString &text);
// Waits until the visible view named `viewName` has a row with this display text, then clicks it.
bool clickRowWhenShown(const QString &viewName, const QString &text, int deadlineMs = kDeadlineMs);
// Focuses the line edit (the widget itself, or the first one inside it), clears it and types `text`.
void type(QWidget *field, const QString &text);

// Every visible widget with its class, objectName and text, one a line: printed when a step cannot find
// what it looks for, so whoever adds the next step sees the screen as the app built it.
QString visibleTree();

}  // namespace ovra::e2e
