#pragma once

#include "app/shell/pages/legal/legal_document.h"

#include <QWidget>

namespace ovra {

// A legal document as one scrolling page: the effective date, then each section's heading and paragraphs.
class LegalDocumentPage : public QWidget {
  Q_OBJECT
 public:
  explicit LegalDocumentPage(const LegalDocument &document, QWidget *parent = nullptr);
};

// The back control of a page above the shell: closes the page.
QWidget *makeBackButton(QWidget *page);

}  // namespace ovra
