#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace ovra {

class ServiceContainer;

// The version without its build part: "1.4.2+37" gives "1.4.2"; a text starting with "+" is kept as it is.
QString versionWithoutBuild(const QString &text);

// "Orvane · 当前版本 …", read once when the footer starts.
class VersionFooter : public QWidget {
  Q_OBJECT
 public:
  explicit VersionFooter(ServiceContainer &container, QWidget *parent = nullptr);
  QString text() const;

 private:
  QLabel *label_;
};

}  // namespace ovra
