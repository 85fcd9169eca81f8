/*
 * Finds widgets in the running application by object name or by text and drives them with
 * synthetic mouse and key events. A search starts from the visible top-level windows unless the
 * caller names a widget, and the waiting functions repeat it through waitUntil, logging the
 * visible tree if the deadline passes. The widgets stay owned by the app, so a returned pointer is
 * good only until the app deletes that widget.
 */
#include "app_driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>

namespace ovra::e2e {

namespace {

// A given widget is returned even when it is hidden, so the callers check visibility themselves.
QList<QWidget *> roots(QWidget *within) {
  if (within) return {within};
  QList<QWidget *> windows;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows << w;
  return windows;
}

QString textOf(const QWidget *widget) {
  if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) return button->text();
  if (const auto *label = qobject_cast<const QLabel *>(widget)) return label->text();
  if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) return edit->text();
  return {};
}

}  // namespace

bool waitUntil(const std::function<bool()> &condition, int deadlineMs) {
  return QTest::qWaitFor(condition, deadlineMs);
}

QWidget *findVisible(const QString &objectName, QWidget *within) {
  for (QWidget *root : roots(within)) {
    // findChildren looks only below the root, so the root itself needs its own test.
    if (root->objectName() == objectName && root->isVisible()) return root;
    for (QWidget *child : root->findChildren<QWidget *>(objectName))
      if (child->isVisible()) return child;
  }
  return nullptr;
}

QWidget *findText(const QString &text, QWidget *within) {
  for (QWidget *root : roots(within)) {
    for (QWidget *child : root->findChildren<QWidget *>()) {
      if (!child->isVisible()) continue;
      // Line edits are left out although textOf reads them, so text just typed into a field is not
      // taken for a button or label.
      if ((qobject_cast<QAbstractButton *>(child) || qobject_cast<QLabel *>(child)) && textOf(child) == text)
        return child;
    }
  }
  return nullptr;
}

QWidget *waitForVisible(const QString &objectName, int deadlineMs) {
  QWidget *found = nullptr;
  // The condition stores its result, so the pointer returned is the one from the try that
  // succeeded.
  if (!waitUntil([&] { return (found = findVisible(objectName)) != nullptr; }, deadlineMs)) {
    qWarning().noquote() << "no visible widget named" << objectName << "; the screen holds:\n" << visibleTree();
    return nullptr;
  }
  return found;
}

QWidget *waitForText(const QString &text, int deadlineMs) {
  QWidget *found = nullptr;
  if (!waitUntil([&] { return (found = findText(text)) != nullptr; }, deadlineMs)) {
    qWarning().noquote() << "no visible text" << text << "; the screen holds:\n" << visibleTree();
    return nullptr;
  }
  return found;
}

void click(QWidget *widget) {
  if (!widget) return;
  // Some views read the pointer's place instead of the event's: the pointer goes there as well.
  QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

bool clickWhenShown(const QString &objectName, int deadlineMs) {
  QWidget *widget = waitForVisible(objectName, deadlineMs);
  if (widget) click(widget);
  return widget != nullptr;
}

bool clickRow(QAbstractItemView *view, const QString &text) {
  if (!view || !view->model()) return false;
  const QAbstractItemModel *model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (index.data(Qt::DisplayRole).toString() != text) continue;
    // Scrolling must come first: visualRect depends on the scroll position, and its coordinates
    // are those of the viewport, which is also the widget that receives the click.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QCursor::setPos(view->viewport()->mapToGlobal(at));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return true;
  }
  return false;
}

bool hasRow(QAbstractItemView *view, const QString &text) {
  if (!view || !view->model()) return false;
  for (int row = 0; row < view->model()->rowCount(); ++row)
    if (view->model()->index(row, 0).data(Qt::DisplayRole).toString() == text) return true;
  return false;
}

bool clickRowWhenShown(const QString &viewName, const QString &text, int deadlineMs) {
  QAbstractItemView *view = nullptr;
  if (!waitUntil(
          [&] {
            // The view is looked up again on each try because it may not exist yet; hasRow answers
            // false for null.
            view = findVisible<QAbstractItemView>(viewName);
            return hasRow(view, text);
          },
          deadlineMs)) {
    qWarning().noquote() << "no row" << text << "in" << viewName << "; the screen holds:\n" << visibleTree();
    return false;
  }
  return clickRow(view, text);
}

void type(QWidget *field, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(field);
  if (!edit && field) edit = field->findChild<QLineEdit *>();
  if (!edit) return;
  edit->setFocus(Qt::MouseFocusReason);
  edit->selectAll();
  // Backspace removes the selected old text even when the new text is empty, where keyClicks would
  // send nothing. Without any line edit the function has already returned and typed nothing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

QString visibleTree() {
  QString out;
  QTextStream stream(&out);
  // Held in a named std::function so that the lambda can call itself. A hidden widget ends its
  // branch, and a visible one without name or text prints nothing but still adds two spaces of
  // indent for its children.
  const std::function<void(QWidget *, int)> walk = [&](QWidget *widget, int depth) {
    if (!widget->isVisible()) return;
    const QString name = widget->objectName();
    const QString text = textOf(widget);
    if (!name.isEmpty() || !text.isEmpty())
      stream << QString(depth * 2, u' ') << widget->metaObject()->className() << " '" << name << "' " << text.left(60)
             << "\n";
    for (QObject *child : widget->children())
      if (auto *w = qobject_cast<QWidget *>(child)) walk(w, depth + 1);
  };
  for (QWidget *root : roots(nullptr)) walk(root, 0);
  return out;
}

}  // namespace ovra::e2e
