/*
 * Loads a scored piece vocabulary from JSON, splits words into the ids of their best-scoring run
 * of pieces, and joins ids back into text. load decodes the file and passes the root to fromJson,
 * which fills parallel tables where a piece's position is its id, plus a reverse map from piece to
 * id. encodeText cuts a line at white space and sends each word through encode, which searches
 * with the reverse map and the scores. The first encode also fills mutable tables without a lock,
 * so it must finish before other threads share the object.
 */
#include "app/subtitles_ai/domain/mt/unigram_tokenizer.h"

#include "app/core/json_decode.h"
#include "app/subtitles/domain/subtitle_patterns.h"
#include "app/subtitles_ai/domain/models/model_format_error.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ovra {

namespace {

constexpr char16_t kWordStart = u'\u2581';

// The view borrows the string's buffer, so it is valid only while that string lives unchanged.
std::u16string_view viewOf(const QString &s) {
  return {reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())};
}

// White space as ECMAScript's \s knows it, including the byte-order mark.
bool isTokenizerSpace(char16_t c) { return isEcmaSpace(c); }

}  // namespace

UnigramTokenizer UnigramTokenizer::load(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  const nlohmann::json root = decodeJsonOrThrow(std::string_view(bytes.constData(), bytes.size()));
  if (!root.is_object()) {
    throw ModelFormatError(QStringLiteral("tokenizer.json 结构不正确"));
  }
  return fromJson(root);
}

UnigramTokenizer UnigramTokenizer::fromJson(const nlohmann::json &root) {
  const auto model = root.is_object() ? root.find("model") : root.end();
  if (!root.is_object() || model == root.end() || !model->is_object() || !model->contains("type") ||
      (*model)["type"] != "Unigram") {
    throw ModelFormatError(QStringLiteral("只支持 Unigram 分词模型"));
  }
  const auto vocab = model->find("vocab");
  if (vocab == model->end() || !vocab->is_array()) {
    throw ModelFormatError(QStringLiteral("tokenizer.json 缺少词表"));
  }
  UnigramTokenizer t;
  double lowest = std::numeric_limits<double>::infinity();
  t.pieces_.reserve(vocab->size());
  t.scores_.reserve(vocab->size());
  t.pieceIds_.reserve(vocab->size());
  int index = 0;
  for (const auto &entry : *vocab) {
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_number()) {
      throw ModelFormatError(QStringLiteral("词表条目结构不正确"));
    }
    const QString piece = QString::fromStdString(entry[0].get<std::string>());
    const double score = entry[1].get<double>();
    t.pieces_.push_back(piece);
    t.scores_.push_back(score);
    // A piece listed twice encodes to its later id, while both ids still decode, since pieces_
    // keeps each position.
    t.pieceIds_.insert_or_assign(std::u16string(viewOf(piece)), index);
    if (score < lowest) {
      lowest = score;
    }
    ++index;
  }
  const auto unk = model->find("unk_id");
  // A missing or non-integer unk_id falls back to 1.
  t.unkId_ = unk != model->end() && unk->is_number_integer() ? unk->get<int>() : 1;
  const auto added = root.find("added_tokens");
  if (added != root.end() && added->is_array()) {
    for (const auto &token : *added) {
      if (!token.is_object()) {
        continue;
      }
      const auto special = token.find("special");
      const auto id = token.find("id");
      // Only entries flagged special with an integer id count; decode drops those ids from its
      // text.
      if (special != token.end() && special->is_boolean() && special->get<bool>() && id != token.end() &&
          id->is_number_integer()) {
        t.specialIds_.insert(id->get<int>());
      }
    }
  }
  const auto eos = t.pieceIds_.find(std::u16string_view(u"</s>"));
  t.eosId_ = eos != t.pieceIds_.end() ? eos->second : 0;
  // An unknown unit costs 10 more than the worst piece: a lowest score of -15.5 gives -25.5. With
  // an empty vocabulary lowest is still infinite, so the fixed -10 applies.
  t.unknownScore_ = std::isfinite(lowest) ? lowest - 10.0 : -10.0;
  return t;
}

void UnigramTokenizer::buildIndex() const {
  for (const auto &[piece, id] : pieceIds_) {
    if (piece.empty()) {
      continue;
    }
    // A unit seen for the first time starts at 0. The result bounds how many lengths encode has to
    // try from a position.
    int &longest = firstUnitMaxLength_[piece.front()];
    longest = std::max(longest, int(piece.size()));
  }
  indexReady_ = true;
}

// Finds the best split by dynamic programming: best[k] is the top score of a path covering the
// first k units, and from[k] and ids[k] record its last step. With a = -1, b = -1 and ab = -1.5,
// the word "ab" reaches position 2 at -1.5 through the single piece; a then b gives only -2 and
// loses.
std::vector<int> UnigramTokenizer::encode(std::u16string_view word) const {
  if (!indexReady_) {
    buildIndex();
  }
  const size_t n = word.size();
  constexpr double kUnset = -std::numeric_limits<double>::infinity();
  std::vector<double> best(n + 1, kUnset);
  std::vector<bool> reached(n + 1, false);
  std::vector<size_t> from(n + 1, 0);
  std::vector<int> ids(n + 1, -1);
  best[0] = 0.0;
  reached[0] = true;
  for (size_t j = 0; j < n; ++j) {
    // No path ends here, for example inside a longer piece when no shorter one matched, so nothing
    // can continue from it.
    if (!reached[j]) {
      continue;
    }
    const auto longest = firstUnitMaxLength_.find(word[j]);
    const size_t maxLen = longest == firstUnitMaxLength_.end() ? 1 : size_t(longest->second);
    bool matched = false;
    for (size_t l = 1; l <= maxLen && j + l <= n; ++l) {
      const auto hit = pieceIds_.find(word.substr(j, l));
      if (hit == pieceIds_.end()) {
        continue;
      }
      matched = true;
      const double score = best[j] + scores_[size_t(hit->second)];
      const size_t end = j + l;
      // The strict comparison keeps the first path found on a tie, which is the one whose last
      // piece starts earliest.
      if (!reached[end] || score > best[end]) {
        best[end] = score;
        reached[end] = true;
        from[end] = j;
        ids[end] = hit->second;
      }
    }
    // Stepping one unit when no piece starts here means each reached position leads to a later
    // one, so the end of the word is reachable whatever it contains.
    if (!matched) {
      const double score = best[j] + unknownScore_;
      if (!reached[j + 1] || score > best[j + 1]) {
        best[j + 1] = score;
        reached[j + 1] = true;
        from[j + 1] = j;
        ids[j + 1] = -1;
      }
    }
  }
  std::vector<int> path;
  // from[k] is smaller than k for each reached k, so the walk ends at 0. It collects ids from last
  // to first, hence the reversal.
  for (size_t k = n; k > 0; k = from[k]) {
    path.push_back(ids[k]);
  }
  std::reverse(path.begin(), path.end());
  std::vector<int> out;
  out.reserve(path.size());
  // Neighbouring unknown units merge into one unknown id, so a surrogate pair without a matching
  // piece yields one id, not two.
  bool lastUnknown = false;
  for (int id : path) {
    if (id >= 0) {
      out.push_back(id);
      lastUnknown = false;
    } else if (!lastUnknown) {
      out.push_back(unkId_);
      lastUnknown = true;
    }
  }
  return out;
}

// Runs of white space yield no pieces, and empty or blank text gives just the end id.
QList<int> UnigramTokenizer::encodeText(const QString &text) const {
  QList<int> out;
  const std::u16string_view all = viewOf(text);
  std::u16string word;
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && isTokenizerSpace(all[i])) {
      ++i;
    }
    const size_t start = i;
    while (i < all.size() && !isTokenizerSpace(all[i])) {
      ++i;
    }
    if (i > start) {
      word.assign(1, kWordStart);
      word.append(all.substr(start, i - start));
      for (int id : encode(word)) {
        out.append(id);
      }
    }
  }
  out.append(eosId_);
  return out;
}

QString UnigramTokenizer::decode(const QList<int> &ids) const {
  QString text;
  for (int id : ids) {
    // Ids outside the vocabulary are skipped without an error, as are special ones such as a
    // flagged end id.
    if (id < 0 || size_t(id) >= pieces_.size() || specialIds_.contains(id)) {
      continue;
    }
    text += pieces_[size_t(id)];
  }
  // Word marks become spaces and the one in front is dropped: "▁Hello▁world" turns into "Hello
  // world".
  text.replace(QChar(kWordStart), QLatin1Char(' '));
  if (text.startsWith(QLatin1Char(' '))) {
    text.remove(0, 1);
  }
  return text;
}

}  // namespace ovra
