#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace ovra {

struct TextStyle;

// One run of a line: plain, or bold in the accent colour.
struct InlineSpan {
  QString text;
  bool bold = false;
};

// The runs of one line: every "**…**" (shortest, at least one character, left to right) is a bold run;
// empty plain runs are left out.
std::vector<InlineSpan> messageInlineSpans(const QString &text);
// The runs cut into pieces of at most maxChars characters, in order, a run cut where a piece ends (after a
// blank in the piece's second half where there is one); the pieces together hold the runs' text exactly.
std::vector<std::vector<InlineSpan>> chunkInlineSpans(const std::vector<InlineSpan> &spans, qsizetype maxChars);
// The body with its bold markers removed, for one-line previews.
QString stripBoldMarkers(const QString &text);

// One styled line of a body.
struct BodyLine {
  enum class Kind { blank, heading, bullet, numbered, plain };
  Kind kind = Kind::plain;
  QString text;    // heading: the text between the brackets; others: the content (for inline spans)
  QString marker;  // numbered: "1. "; bullet: the leading emoji, when there is one
  int spaceAbove = 0;
  int spaceBelow = 0;
};

// The body split at line feeds, each line trimmed and classified (blank, heading, bullet, numbered,
// plain, first match wins).
std::vector<BodyLine> parseMessageBody(const QString &body);

// The body's lines in one view: headings in bold accent, bullet rows with a dot and an emoji column,
// numbered rows with a 26-wide number column, plain lines with their bold runs. Service text is never
// read as markup. Only the lines on screen are laid out when it is shown; the others are measured in the
// background, so a long body shows at once. A line longer than one paragraph should lay out is shown as
// several paragraphs one below the other. The text of the lines, headings and markers aside, can be
// selected with the mouse and copied.
class MessageBodyView : public QWidget {
 public:
  MessageBodyView(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent = nullptr);
  ~MessageBodyView() override;

  // The selection as plain text, its lines separated by line feeds.
  QString selectedText() const;
  void selectAll();

  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void timerEvent(QTimerEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

QWidget *renderMessageBody(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent = nullptr);

}  // namespace ovra
