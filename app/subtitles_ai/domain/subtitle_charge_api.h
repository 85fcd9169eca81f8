#pragma once

#include "app/core/app_error.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace ovra {

class ApiClient;

struct SubtitleChargeReceipt {
  QString requestId;
  QString status;
  qint64 cost = 0;
  bool duplicate = false;
  qint64 balance = 0;
  qint64 freeUsedToday = 0;
  qint64 freePerDay = 0;
};

struct SubtitleRefundResult {
  bool refunded = false;
  bool alreadyRefunded = false;
  qint64 amount = 0;
  qint64 balance = 0;
};

// The service's charge and refund of AI subtitle runs, in crystals. The service decides prices, free
// runs and balances; a successful call is all the app relies on.
class SubtitleChargeApi {
 public:
  explicit SubtitleChargeApi(ApiClient &client) : client_(client) {}

  // The target language is always "zh"; an empty source language is left out of the body.
  QCoro::Task<SubtitleChargeReceipt> charge(QString requestId, QString sourceLanguage);
  QCoro::Task<SubtitleRefundResult> refund(QString requestId);

 private:
  ApiClient &client_;
};

// The user text of a failed charge: the failure's own message, else a text by the service's code.
QString chargeErrorMessage(const AppError &error);

// A fresh version-4 UUID in lower-case hexadecimal with hyphens, from the system's secure random source.
QString newRequestId();

}  // namespace ovra
