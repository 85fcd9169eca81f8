#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ovra {

// The metadata of a translation package ("mt_config.json").
struct MtModelMeta {
  double format = 0;
  std::optional<QString> sourceLanguage;
  std::optional<QString> targetLanguage;
  qint64 vocabSize = 0;
  qint64 decoderStartTokenId = 0;
  qint64 eosTokenId = 0;
  qint64 padTokenId = 0;
  qint64 numHeads = 0;
  qint64 numLayers = 0;
  qint64 headDim = 0;
  qint64 hiddenSize = 0;
  qint64 maxSourceLength = 0;
  qint64 maxTargetLength = 0;

  // A required key missing or not a number is a ModelFormatError "模型包元信息缺少字段：<key>".
  static MtModelMeta fromJson(const nlohmann::json &object);
  // The nine integers the engine takes, in its order.
  QList<QPair<QString, qint64>> toMap() const;
  bool operator==(const MtModelMeta &) const = default;
};

// An installed translation package: its folder and metadata.
struct MtModelFiles {
  QString directory;
  MtModelMeta meta;

  QString tokenizerPath() const;
  QString encoderPath() const;
  QString decoderPath() const;
  QList<QPair<QString, qint64>> metaMap() const { return meta.toMap(); }
};

}  // namespace ovra
