#pragma once
// The home page's link input panel: a pasted or typed link is checked by its kind and a magnet link is
// handed to the link callback (which opens the parse-result sheet); links found on the clipboard show as a
// hint that fills the input.

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace ovra {

struct LinkSubmitOutcome {
  std::optional<QString> magnet;  // hand this on
  std::optional<QString> error;   // show this instead
};

class LinkInputPanelState {
 public:
  // What submitting the input gives: nothing for an empty input.
  static LinkSubmitOutcome submit(const QString &input);
};

class LinkInputPanel : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    std::function<QStringList()> detectedLinks;
    std::function<void()> clearDetectedLinks;
    std::function<void(QString link)> onLink;
  };
  explicit LinkInputPanel(Hooks hooks, QWidget *parent = nullptr);

  QLineEdit *input() const { return input_; }
  std::optional<QString> errorText() const { return error_; }
  // The detected links changed: the hint follows.
  void refresh();
  void submit();
  void fillFromClipboard();

 private:
  void setError(std::optional<QString> error);

  Hooks hooks_;
  QLineEdit *input_;
  QWidget *parseButton_;
  QWidget *hintSlot_;
  QWidget *messageSlot_;
  QVBoxLayout *layout_;
  std::optional<QString> error_;
};

}  // namespace ovra
