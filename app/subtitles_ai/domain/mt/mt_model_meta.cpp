/*
 * Turns the parsed JSON of a translation package into typed metadata and names the files in its
 * folder. Fields are read one after another through small helpers that either return a usable
 * value or throw ModelFormatError, so a caller gets a complete MtModelMeta or none. Nothing here
 * opens a file.
 */
#include "app/subtitles_ai/domain/mt/mt_model_meta.h"

#include "app/subtitles_ai/domain/models/model_format_error.h"

#include <QDir>

#include <cmath>

namespace ovra {

namespace {

// A null, a boolean or a quoted number such as "8" is refused just like an absent key.
double requiredNumber(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) {
    throw ModelFormatError(QStringLiteral("模型包元信息缺少字段：") + QLatin1String(key));
  }
  return it->get<double>();
}

// A JSON integer is taken directly, because a double would lose digits above 2^53. Other numbers
// are cut toward zero: 8.9 becomes 8 and -1.5 becomes -1.
qint64 requiredInt(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_number_integer()) {
    return it->get<qint64>();
  }
  const double value = requiredNumber(object, key);
  // Truncation toward zero; a value beyond the integer range is as unusable as a missing one.
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18) {
    throw ModelFormatError(QStringLiteral("模型包元信息缺少字段：") + QLatin1String(key));
  }
  return qint64(std::trunc(value));
}

// A value that is not a string is kept as its JSON text, so 5 becomes "5"; absent and null both
// give none.
std::optional<QString> optionalText(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

}  // namespace

// The reading order decides which key an error names: with both vocabSize and numHeads missing,
// the message names vocabSize.
MtModelMeta MtModelMeta::fromJson(const nlohmann::json &object) {
  if (!object.is_object()) {
    throw ModelFormatError(QStringLiteral("模型包元信息缺少字段：format"));
  }
  MtModelMeta m;
  m.format = requiredNumber(object, "format");
  m.sourceLanguage = optionalText(object, "sourceLanguage");
  m.targetLanguage = optionalText(object, "targetLanguage");
  m.vocabSize = requiredInt(object, "vocabSize");
  m.decoderStartTokenId = requiredInt(object, "decoderStartTokenId");
  m.eosTokenId = requiredInt(object, "eosTokenId");
  m.padTokenId = requiredInt(object, "padTokenId");
  m.numHeads = requiredInt(object, "numHeads");
  m.numLayers = requiredInt(object, "numLayers");
  m.headDim = requiredInt(object, "headDim");
  m.hiddenSize = requiredInt(object, "hiddenSize");
  m.maxSourceLength = requiredInt(object, "maxSourceLength");
  m.maxTargetLength = requiredInt(object, "maxTargetLength");
  return m;
}

// A list of pairs keeps this order, where a map would sort by key. hiddenSize is required on
// reading but is not passed on.
QList<QPair<QString, qint64>> MtModelMeta::toMap() const {
  return {{QStringLiteral("vocabSize"), vocabSize},
          {QStringLiteral("decoderStartTokenId"), decoderStartTokenId},
          {QStringLiteral("eosTokenId"), eosTokenId},
          {QStringLiteral("padTokenId"), padTokenId},
          {QStringLiteral("numHeads"), numHeads},
          {QStringLiteral("numLayers"), numLayers},
          {QStringLiteral("headDim"), headDim},
          {QStringLiteral("maxSourceLength"), maxSourceLength},
          {QStringLiteral("maxTargetLength"), maxTargetLength}};
}

QString MtModelFiles::tokenizerPath() const { return QDir(directory).filePath(QStringLiteral("tokenizer.json")); }
QString MtModelFiles::encoderPath() const { return QDir(directory).filePath(QStringLiteral("encoder.onnx")); }
QString MtModelFiles::decoderPath() const { return QDir(directory).filePath(QStringLiteral("decoder.onnx")); }

}  // namespace ovra
