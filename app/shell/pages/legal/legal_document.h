#pragma once

#include "app/shell/router/route_table.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ovra {

struct LegalSection {
  QString heading;
  QStringList paragraphs;
};

// One of the app's legal documents, built into the app.
struct LegalDocument {
  QString id;
  QString title;
  std::vector<LegalSection> sections;

  static inline const QString kEffectiveDate = QStringLiteral("生效日期：2026年10月31日");
  static const LegalDocument &of(LegalDocumentKind kind);
  static const LegalDocument &privacyPolicy();
  static const LegalDocument &userAgreement();
  static const LegalDocument &permissions();
};

}  // namespace ovra
