// The app module's one exported entry point. The host calls it once on the UI thread with the app's side
// of the messenger, the command-line arguments and the widget that hosts the root view.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "embedding/app_entry.h"

namespace ovra::app_module_detail {

// Stands in for the app shell's root view until it arrives: the product name and one line of text.
QWidget* buildPlaceholderRootView(QWidget* parent) {
  auto* root = new QWidget(parent);
  root->setObjectName(QStringLiteral("app_root"));
  auto* layout = new QVBoxLayout(root);
  layout->addStretch(1);

  auto* title = new QLabel(QStringLiteral("Orvane"), root);
  title->setObjectName(QStringLiteral("app_root_title"));
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  QFont titleFont = title->font();
  titleFont.setFamily(QStringLiteral("Noto Sans CJK SC"));
  titleFont.setPointSize(28);
  titleFont.setBold(true);
  title->setFont(titleFont);
  layout->addWidget(title);

  auto* line = new QLabel(QStringLiteral("正在准备…"), root);
  line->setObjectName(QStringLiteral("app_root_status"));
  line->setTextFormat(Qt::PlainText);
  line->setAlignment(Qt::AlignCenter);
  QFont lineFont = line->font();
  lineFont.setFamily(QStringLiteral("Noto Sans CJK SC"));
  line->setFont(lineFont);
  layout->addWidget(line);

  layout->addStretch(1);
  return root;
}

}  // namespace ovra::app_module_detail

extern "C" __attribute__((visibility("default"))) QWidget* ovra_app_main(const OvraAppContext* context) {
  if (!context || context->structSize < sizeof(OvraAppContext)) return nullptr;
  return ovra::app_module_detail::buildPlaceholderRootView(context->parent);
}
