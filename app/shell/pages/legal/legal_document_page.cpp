/*
 * Builds a scrolling page from a legal document, with a bar on top that holds the title and a back
 * button. The whole content is laid out once in the constructor, from the document passed in, and
 * the page keeps no reference to that document.
 */
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

QWidget *makeBackButton(QWidget *page) {
  // The button's callback holds the page weakly, so a click that arrives after the page is gone
  // does nothing.
  QPointer<QWidget> context(page);
  auto *back = new AppBarIconButton(AppIconRef::line("chevron-left"), QStringLiteral("返回"), [context] {
    if (context) popCurrentRoute(context);
  });
  back->setObjectName(QStringLiteral("back_button"));
  return back;
}

LegalDocumentPage::LegalDocumentPage(const LegalDocument &document, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("legal_document_page"));
  setProperty("legal_document_id", document.id);
  const AppTheme &theme = themeOf(parent);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new AppBar(document.title, this);
  bar->setLeading(makeBackButton(this));
  column->addWidget(bar);

  auto *body = new QWidget;
  auto *list = new QVBoxLayout(body);
  list->setContentsMargins(16, 12, 16, 32);
  // With no automatic spacing, the gaps come from the addSpacing calls alone: 8 under a heading, 6
  // after a paragraph, and 6 + 14 = 20 between a section's last paragraph and the next heading.
  list->setSpacing(0);
  auto *date = makeThemedLabel(
      LegalDocument::kEffectiveDate, theme.text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; },
      body);
  date->setObjectName(QStringLiteral("legal_effective_date"));
  list->addWidget(date);
  list->addSpacing(16);
  for (const LegalSection &section : document.sections) {
    auto *heading = makeThemedLabel(
        section.heading, theme.text.titleMedium.withWeight(600), [](const AppTheme &t) { return t.colors.onSurface; },
        body);
    heading->setObjectName(QStringLiteral("legal_section_heading"));
    heading->setWordWrap(true);
    list->addWidget(heading);
    list->addSpacing(8);
    for (const QString &paragraph : section.paragraphs) {
      auto *text = makeThemedLabel(
          paragraph, theme.text.bodyMedium.withLineHeight(1.6), [](const AppTheme &t) { return t.colors.onSurface; },
          body);
      text->setWordWrap(true);
      list->addWidget(text);
      list->addSpacing(6);
    }
    list->addSpacing(14);
  }
  // Takes up the spare height, so a short document stays at the top instead of being spread over
  // the page.
  list->addStretch(1);
  auto *scroll = makePlainScrollArea(body, this);
  column->addWidget(scroll, 1);
}

}  // namespace ovra
