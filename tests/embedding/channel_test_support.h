#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ovra::test {

// Runs everything the channels posted, including what the handlers posted in turn. Bounded, so a
// ping-pong bug fails the test instead of hanging it.
inline void runPostedEvents() {
  for (int round = 0; round < 50; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Collects warnings logged while it lives.
class WarningCapture {
 public:
  WarningCapture() {
    messages() = QStringList();
    previous_ = qInstallMessageHandler(&WarningCapture::handle);
  }
  ~WarningCapture() { qInstallMessageHandler(previous_); }
  const QStringList &warnings() const { return messages(); }

 private:
  static QStringList &messages() {
    static QStringList list;
    return list;
  }
  static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtWarningMsg) messages().append(text);
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace ovra::test
