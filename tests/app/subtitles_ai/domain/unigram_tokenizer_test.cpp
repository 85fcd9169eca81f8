/*
 * Checks the parsing of tokenizer and model metadata, and the conversion between text and token
 * ids. vocabJson supplies a small vocabulary whose scores are chosen so that competing splits of a
 * word can be compared by hand; encoding picks the best total score and appends the end id, and
 * decoding reverses it while skipping ids that stand for no text. Malformed input must end in a
 * ModelFormatError with an exact message, so the failure tests compare the text as well as the
 * type.
 */
#include "app/subtitles_ai/domain/mt/unigram_tokenizer.h"
#include "app/subtitles_ai/domain/models/model_format_error.h"
#include "app/subtitles_ai/domain/mt/mt_model_meta.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ovra {
namespace {

// An array of [piece, score] pairs (a braced list of pairs would read as an object).
nlohmann::json vocab(const std::vector<std::pair<std::string, double>> &entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto &[piece, score] : entries) {
    list.push_back(nlohmann::json::array({piece, score}));
  }
  return list;
}

// ids: 0 <pad>, 1 <unk>, 2 </s>, 3 ▁a, 4 b, 5 ▁ab, 6 ▁Hello, 7 ▁world, 8 ▁, 9 abc▁, 10 x
nlohmann::json vocabJson() {
  // The added tokens include two odd entries on purpose: one whose special flag is text, and a
  // bare number. Parsing must get past both, and the number must not make piece 7 special.
  return {{"model",
           {{"type", "Unigram"},
            {"unk_id", 1},
            {"vocab", vocab({{"<pad>", 0.0},
                             {"<unk>", 0.0},
                             {"</s>", 0.0},
                             {"▁a", -1.0},
                             {"b", -2.0},
                             {"▁ab", -3.0},
                             {"▁Hello", -1.0},
                             {"▁world", -1.0},
                             {"▁", -4.0},
                             {"abc▁", -1.0},
                             {"x", -1.0}})}}},
          {"added_tokens", {{{"id", 2}, {"special", true}}, {{"id", 10}, {"special", "true"}}, 7}}};
}

QList<int> ids(std::initializer_list<int> v) { return QList<int>(v); }

TEST(UnigramTokenizer, EncodesLines) {
  const auto t = UnigramTokenizer::fromJson(vocabJson());
  EXPECT_EQ(t.eosId(), 2);
  struct Case {
    const char *text;
    QList<int> expected;
  };
  // In the first case ▁ab scores -3 and ▁a plus b scores -1 + -2 = -3, so the tie decides and the
  // single piece 5 wins for each word. Every result ends in the end id 2, even for empty text.
  const std::vector<Case> cases = {
      {"ab  ab", ids({5, 5, 2})},  // two spaces split; equal scores keep the longer last piece
      {" \n\t ", ids({2})},        // white space only
      {"", ids({2})},
      {"a\u00A0Hello", ids({3, 6, 2})},  // a no-break space separates words
      {"aqqb", ids({3, 1, 4, 2})},       // two unknown characters side by side: one unk
      {"a😀", ids({3, 1, 2})},            // outside the BMP: two unknown code units, one unk
  };
  for (const Case &c : cases) {
    EXPECT_EQ(t.encodeText(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
}

TEST(UnigramTokenizer, DecodeSkipsSpecialAndUnusableIds) {
  const auto t = UnigramTokenizer::fromJson(vocabJson());
  // The marks that open the pieces turn into spaces and the leading one is removed, so the text
  // starts with Hello. The end id adds nothing.
  EXPECT_EQ(t.decode(ids({6, 7, 2})), QStringLiteral("Hello world"));
  // The vocabulary has 11 pieces, so valid ids run from 0 to 10; -1 and 11 fall outside and are
  // skipped instead of failing the line.
  EXPECT_EQ(t.decode(ids({-1, 6, 11, 7})), QStringLiteral("Hello world"));
  // Only a leading space is removed; one that comes from the end of a piece stays.
  EXPECT_EQ(t.decode(ids({9})), QStringLiteral("abc "));
  EXPECT_EQ(t.decode(ids({10})), QStringLiteral("x"));  // "special" as text is not special
}

TEST(UnigramTokenizer, DefaultsAndFormatErrors) {
  const auto bare = UnigramTokenizer::fromJson({{"model", {{"type", "Unigram"}, {"vocab", vocab({{"a", -2.5}})}}}});
  // Without unk_id the unknown id falls back to 1, even though this vocabulary has a single piece,
  // so the default is not checked against its size.
  EXPECT_EQ(bare.unkId(), 1);
  EXPECT_EQ(bare.eosId(), 0);
  // The unknown score lies 10 below the lowest score in the vocabulary: -2.5 - 10 = -12.5. An
  // empty vocabulary counts as lowest score 0, which gives the -10 below. The penalty makes known
  // pieces preferable to unknown ones.
  EXPECT_DOUBLE_EQ(bare.unknownScore(), -12.5);
  EXPECT_DOUBLE_EQ(
      UnigramTokenizer::fromJson({{"model", {{"type", "Unigram"}, {"vocab", nlohmann::json::array()}}}}).unknownScore(),
      -10.0);
  // The model type is checked before the vocabulary: the empty object lacks both, and its message
  // is about the type. After that the vocabulary must be an array and each entry a piece with a
  // numeric score.
  const std::vector<std::pair<nlohmann::json, QString>> broken = {
      {{{"model", {{"type", "BPE"}, {"vocab", nlohmann::json::array()}}}}, QStringLiteral("只支持 Unigram 分词模型")},
      {nlohmann::json::object(), QStringLiteral("只支持 Unigram 分词模型")},
      {{{"model", {{"type", "Unigram"}, {"vocab", nlohmann::json::object()}}}},
       QStringLiteral("tokenizer.json 缺少词表")},
      {{{"model", {{"type", "Unigram"}, {"vocab", nlohmann::json::array({nlohmann::json::array({"a", "x"})})}}}},
       QStringLiteral("词表条目结构不正确")},
      {{{"model", {{"type", "Unigram"}, {"vocab", nlohmann::json::array({nlohmann::json::array({"a"})})}}}},
       QStringLiteral("词表条目结构不正确")},
  };
  for (const auto &[json, message] : broken) {
    try {
      UnigramTokenizer::fromJson(json);
      ADD_FAILURE() << json.dump();
    } catch (const ModelFormatError &e) {
      EXPECT_EQ(e.message(), message) << json.dump();
    }
  }
}

// Starts from complete metadata and breaks one thing at a time, so that the key in the message can
// only be the one taken out.
TEST(MtModelMeta, ReadsNumbersAndNamesTheMissingKey) {
  nlohmann::json meta = {
      {"format", 1},     {"sourceLanguage", "en"}, {"vocabSize", 32000},     {"decoderStartTokenId", 5},
      {"eosTokenId", 2}, {"padTokenId", 0},        {"numHeads", 8},          {"numLayers", 6},
      {"headDim", 64},   {"hiddenSize", 512},      {"maxSourceLength", 128}, {"maxTargetLength", 256.9}};
  const MtModelMeta m = MtModelMeta::fromJson(meta);
  // A fractional number is cut, not rounded: 256.9 becomes 256.
  EXPECT_EQ(m.maxTargetLength, 256);
  EXPECT_EQ(m.sourceLanguage, QStringLiteral("en"));
  EXPECT_FALSE(m.targetLanguage);
  // Fewer entries than the eleven numeric keys above, so not every number is passed on. The result
  // is an ordered list of pairs, which is why its first and last entries can be checked.
  ASSERT_EQ(m.toMap().size(), 9);
  EXPECT_EQ(m.toMap().front(), qMakePair(QStringLiteral("vocabSize"), qint64(32000)));
  EXPECT_EQ(m.toMap().back(), qMakePair(QStringLiteral("maxTargetLength"), qint64(256)));
  for (const char *key : {"hiddenSize", "format"}) {
    nlohmann::json without = meta;
    without.erase(key);
    try {
      MtModelMeta::fromJson(without);
      ADD_FAILURE() << key;
    } catch (const ModelFormatError &e) {
      EXPECT_EQ(e.message(), QStringLiteral("模型包元信息缺少字段：") + QLatin1String(key));
    }
  }
  // A number written as text is refused and not converted.
  meta["numHeads"] = "8";
  EXPECT_THROW(MtModelMeta::fromJson(meta), ModelFormatError);
}

}  // namespace
}  // namespace ovra
