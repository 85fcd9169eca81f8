#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ovra {

// The segmenter of a translation package: reads the Unigram vocabulary of "tokenizer.json" and splits
// a line into piece ids by the best-scoring path; turns output ids back into text. Positions and
// lengths count UTF-16 code units. Immutable after construction apart from the first-unit index, which
// the first encoding builds.
class UnigramTokenizer {
 public:
  // Reads and decodes the file; a JSON value that is not an object is a ModelFormatError. Reading and
  // syntax failures pass through.
  static UnigramTokenizer load(const QString &path);
  static UnigramTokenizer fromJson(const nlohmann::json &root);

  // The ids of each white-space-separated word with "▁" in front, then the end id.
  QList<int> encodeText(const QString &text) const;
  // The ids of one word, as it is given.
  std::vector<int> encode(std::u16string_view word) const;
  QString decode(const QList<int> &ids) const;

  int eosId() const { return eosId_; }
  int unkId() const { return unkId_; }
  double unknownScore() const { return unknownScore_; }
  int pieceCount() const { return int(pieces_.size()); }
  bool isSpecial(int id) const { return specialIds_.contains(id); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };
  using PieceMap = std::unordered_map<std::u16string, int, Hash, std::equal_to<>>;

  void buildIndex() const;

  int eosId_ = 0;
  int unkId_ = 1;
  PieceMap pieceIds_;
  std::vector<QString> pieces_;
  std::vector<double> scores_;
  std::unordered_set<int> specialIds_;
  double unknownScore_ = -10.0;
  mutable std::unordered_map<char16_t, int> firstUnitMaxLength_;
  mutable bool indexReady_ = false;
};

}  // namespace ovra
