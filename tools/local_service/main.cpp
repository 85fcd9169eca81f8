// ovra-local-service --port N --state FILE
// A local stand-in for the remote service on 127.0.0.1, for the dev flavor. Its state lives in FILE.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <unistd.h>

#include "local_service_store.h"
#include "support/fake_service/fake_service.h"

namespace {

// The terminal that runs the app also carries the app's own log: the codes a developer has to copy stand
// out in a frame, and in reverse video on a terminal.
QString framedNotice(const QString &line) {
  const QString rule(line.size() + 8, QLatin1Char('='));
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const QString body =
      terminal ? QStringLiteral("\033[1;7m    %1    \033[0m").arg(line) : QStringLiteral("    %1").arg(line);
  return QLatin1Char('\n') + rule + QLatin1Char('\n') + body + QLatin1Char('\n') + rule + QStringLiteral("\n\n");
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ovra-local-service"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local stand-in of the Orvane service on 127.0.0.1"));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("TCP port on 127.0.0.1 (0: any free one)."), QStringLiteral("N"),
                                      QStringLiteral("18080"));
  const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("JSON file holding the state."),
                                       QStringLiteral("FILE"));
  parser.addOption(portOption);
  parser.addOption(stateOption);
  // The rules it answers pay for rewarded ads, so it offers the simulated placement unless told not to.
  const QCommandLineOption mockAdOption(QStringLiteral("mock-ad-placement"),
                                        QStringLiteral("Offer the simulated rewarded-ad placement (the default)."));
  const QCommandLineOption noAdOption(QStringLiteral("no-ad-placement"),
                                      QStringLiteral("Offer no rewarded-ad placement."));
  parser.addOption(mockAdOption);
  parser.addOption(noAdOption);
  parser.process(app);

  QTextStream err(stderr);
  bool portOk = false;
  const uint port = parser.value(portOption).toUInt(&portOk);
  if (!portOk || port > 65535) {
    err << "invalid --port\n";
    return 2;
  }
  const QString statePath = parser.value(stateOption);
  if (statePath.isEmpty()) {
    err << "--state FILE is required\n";
    return 2;
  }

  ovra::testing::FakeServiceState state;
  QString error;
  if (!ovra::localservice::loadState(statePath, state, error)) {
    err << "cannot read state: " << error << "\n";
    return 1;
  }
  const bool offered = state.configValues.is_object() && state.configValues.contains("ads.placements");
  const bool wanted = !parser.isSet(noAdOption);
  if (offered != wanted) ovra::testing::setMockAdPlacement(state, wanted);
  ovra::testing::FakeService service(std::move(state));
  if (service.start(quint16(port)) == 0) {
    err << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }

  // The stand-in sends no mail: each e-mail code it issues is printed here, so a developer can
  // register or reset a password with it.
  auto printedCodes = std::make_shared<nlohmann::json>(service.state().emailCodes);
  QObject::connect(&service, &ovra::testing::FakeService::requestHandled, &service, [&service, printedCodes] {
    const nlohmann::json &codes = service.state().emailCodes;
    for (auto it = codes.begin(); it != codes.end(); ++it) {
      if (printedCodes->contains(it.key()) && (*printedCodes)[it.key()] == it.value()) continue;
      const QString line = QStringLiteral("e-mail code for %1 (%2): %3")
                               .arg(QString::fromStdString(it.value().value("email", std::string())),
                                    QString::fromStdString(it.value().value("purpose", std::string())),
                                    QString::fromStdString(it.value().value("code", std::string())));
      QTextStream(stdout) << framedNotice(line) << Qt::flush;
    }
    *printedCodes = codes;
  });

  auto saved = std::make_shared<std::string>(service.state().toJson().dump());
  QObject::connect(&service, &ovra::testing::FakeService::requestHandled, &service, [&service, statePath, saved] {
    std::string now = service.state().toJson().dump();
    if (now == *saved) return;
    QString saveError;
    if (ovra::localservice::saveState(statePath, service.state(), saveError))
      *saved = std::move(now);
    else
      QTextStream(stderr) << "cannot save state: " << saveError << "\n";
  });
  if (!QFile::exists(statePath)) {
    QString saveError;
    ovra::localservice::saveState(statePath, service.state(), saveError);
  }

  QTextStream(stdout) << "listening on " << service.apiBaseUrl() << "\n" << Qt::flush;
  return app.exec();
}
