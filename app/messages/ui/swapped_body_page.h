#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ovra {

class AppBar;

// A page with an app bar over one body that is replaced whole whenever what the page shows changes.
// The theme comes from the window the page is shown in, so a page drawn before it was placed there is
// drawn again when it is first shown in another brightness.
class SwappedBodyPage : public QWidget {
  Q_OBJECT
 public:
  AppBar *appBar() const { return bar_; }
  QWidget *body() const { return body_; }

 protected:
  SwappedBodyPage(const QString &title, QWidget *parent);
  // Builds the body for the current state and hands it to setBody.
  virtual void redraw() = 0;
  // Shows the new body in place of the old one, which goes at once from the screen.
  void setBody(QWidget *next);
  void showEvent(QShowEvent *event) override;

 private:
  AppBar *bar_;
  QVBoxLayout *bodyLayout_;
  QPointer<QWidget> body_;
  bool drawnDark_ = false;
};

}  // namespace ovra
