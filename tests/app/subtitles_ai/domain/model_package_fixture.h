/*
 * Supplies the model package tests with files to install and a way to fetch them. A test publishes
 * a package, which writes it to disk, registers it with the server and returns its digest; the
 * test then passes the address and digest to the code it checks. Served files and the installation
 * root share one temporary folder, which is removed with the fixture.
 */
#pragma once

#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"
#include "support/package_server/package_archive.h"
#include "support/package_server/package_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace ovra::testing {

// A loopback package server and a downloader that trusts its certificate, over a temporary folder.
struct ModelPackageFixture {
  // Must stay ahead of root, whose initialiser uses it.
  QTemporaryDir dir;
  PackageServer server;
  QString root = dir.filePath(QStringLiteral("subtitle_mt"));

  std::shared_ptr<SubtitleMtDownload> makeDownload(std::chrono::milliseconds receive = std::chrono::seconds(5)) {
    SubtitleMtDownload::Options options;
    options.connectTimeout = std::chrono::seconds(5);
    options.receiveTimeout = receive;
    options.extraCaCertificates = {server.certificate().certificate};
    return std::make_shared<SubtitleMtDownload>(options);
  }

  // Writes a package into the served folder and publishes it under name; returns its SHA-256.
  QString publish(const QString &name, PackageFormat format, const QList<ArchiveEntry> &entries) {
    const QString path = dir.filePath(QStringLiteral("served-") + name);
    writePackage(path, format, entries);
    server.setPackage(name, path);
    return sha256Of(path);
  }

  // Serves bytes as they are, for files that are not archives.
  QString publishBytes(const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(QStringLiteral("served-") + name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    // Flushes the data before the file is hashed and served.
    file.close();
    server.setPackage(name, path);
    return sha256Of(path);
  }

  static QString sha256Of(const QString &path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }

  // A file that cannot be opened reads as empty, so a check for content also covers existence.
  static QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  static void write(const QString &path, const QByteArray &bytes) {
    // Opening a file does not create its parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
  }
};

}  // namespace ovra::testing
