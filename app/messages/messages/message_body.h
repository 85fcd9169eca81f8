#pragma once

#include <QColor>
#include <QString>

#include <vector>

class QWidget;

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
// The runs as rich text for a label: every run HTML-escaped, bold runs in weight 700 and the accent colour.
// Nothing of the service's text can become markup, a link or an image.
QString inlineSpansRichText(const std::vector<InlineSpan> &spans, const QColor &accent);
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

// A column of the body's lines: headings in bold accent, bullet rows with a dot and an emoji column,
// numbered rows with a 26-wide number column, plain lines with their bold runs. Service text is never
// read as markup.
// A line longer than a label should lay out is shown as several labels one below the other.
QWidget *renderMessageBody(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent = nullptr);

}  // namespace ovra
