#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace ovra {

// The only event names and property keys the service accepts from this client. Anything else is
// dropped before it is stored, so a typo in a caller can never leak free-form data to the service.
bool isAllowedEventName(QStringView name);
bool isAllowedPropertyKey(QStringView key);

// Exposed for tests and for the benchmark that needs a valid name list.
const QStringList &allowedEventNames();
const QStringList &allowedPropertyKeys();

}  // namespace ovra
