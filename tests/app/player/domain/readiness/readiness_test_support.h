#pragma once

#include "app/core/config/remote_config.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>

#include "support/qt_print.h"

namespace ovra::testing {

// One MP4 box header: a 32-bit size (or 1 followed by a 64-bit size) and the type.
inline QByteArray boxHeader(const char *type, quint32 size) {
  QByteArray bytes(8, '\0');
  qToBigEndian(size, bytes.data());
  bytes.replace(4, 4, type);
  return bytes;
}
inline QByteArray largeBoxHeader(const char *type, quint64 size) {
  QByteArray bytes = boxHeader(type, 1);
  QByteArray large(8, '\0');
  qToBigEndian(size, large.data());
  return bytes + large;
}

inline void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Writes bytes at an offset of an existing file, as a downloading engine does.
inline void writeAt(const QString &path, qint64 offset, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(offset));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline RemoteConfig configWith(nlohmann::json values) { return RemoteConfig::fromResponse(values); }

}  // namespace ovra::testing
