#include "app/shell/notice/local_file_opener.h"

#include <QDesktopServices>
#include <QSet>

namespace ovra {

namespace file_opener_detail {

// Suffixes that the desktop runs or installs instead of showing (Linux and Windows alike, since a
// download may be meant for either).
const QSet<QString> &programSuffixes() {
  static const QSet<QString> suffixes = {
      QStringLiteral("desktop"),  QStringLiteral("sh"),         QStringLiteral("bash"),    QStringLiteral("zsh"),
      QStringLiteral("csh"),      QStringLiteral("ksh"),        QStringLiteral("fish"),    QStringLiteral("run"),
      QStringLiteral("appimage"), QStringLiteral("flatpakref"), QStringLiteral("snap"),    QStringLiteral("deb"),
      QStringLiteral("rpm"),      QStringLiteral("exe"),        QStringLiteral("com"),     QStringLiteral("bat"),
      QStringLiteral("cmd"),      QStringLiteral("msi"),        QStringLiteral("msp"),     QStringLiteral("ps1"),
      QStringLiteral("psm1"),     QStringLiteral("vbs"),        QStringLiteral("vbe"),     QStringLiteral("wsf"),
      QStringLiteral("wsh"),      QStringLiteral("scr"),        QStringLiteral("pif"),     QStringLiteral("lnk"),
      QStringLiteral("hta"),      QStringLiteral("cpl"),        QStringLiteral("jar"),     QStringLiteral("jnlp"),
      QStringLiteral("reg"),      QStringLiteral("url"),        QStringLiteral("command"), QStringLiteral("app"),
  };
  return suffixes;
}

bool hasProgramSuffix(const QString &fileName) {
  // Every dotted part counts, so "movie.mp4.exe" and "setup.EXE" are caught as well.
  const QString lower = fileName.toLower();
  const auto dot = lower.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && programSuffixes().contains(lower.mid(dot + 1));
}

}  // namespace file_opener_detail

bool launchExternalUrl(const QUrl &uri) { return QDesktopServices::openUrl(uri); }

LocalFileOpener::LocalFileOpener() : LocalFileOpener(launchExternalUrl) {}

LocalFileOpener::LocalFileOpener(Launcher launcher) : launcher_(std::move(launcher)) {}

bool LocalFileOpener::isProgramOrLauncher(const QFileInfo &file) {
  if (file_opener_detail::hasProgramSuffix(file.fileName())) return true;
  if (file.isSymLink() && file_opener_detail::hasProgramSuffix(QFileInfo(file.symLinkTarget()).fileName())) return true;
  // A folder carries an execute bit too; opening a folder shows it in the file manager.
  return file.isFile() && file.isExecutable();
}

Result<void> LocalFileOpener::openFile(const QString &path) const {
  // Trimmed only to see whether anything was given: a file name may really start or end with spaces.
  if (path.trimmed().isEmpty()) return Failure(FileOpenError(QStringLiteral("本机文件路径为空")));
  try {
    const QFileInfo file(path);
    if (isProgramOrLauncher(file)) {
      return Failure(FileOpenError(QStringLiteral("这是程序或启动器，为了安全不会直接打开")));
    }
    const QUrl uri = QUrl::fromLocalFile(file.absoluteFilePath());
    if (!launcher_(uri)) return Failure(FileOpenError(QStringLiteral("系统中没有能打开这个文件的应用")));
    return Success();
  } catch (...) {
    return Failure(
        FileOpenError(QStringLiteral("打开本机文件失败"), {}, std::current_exception(), captureStackTrace()));
  }
}

}  // namespace ovra
