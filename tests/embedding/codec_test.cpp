/*
 * Checks the binary codec for messages and method calls from both sides: values must survive
 * encoding and decoding, and fixed byte sequences must match exactly in both directions. The round
 * trips alone would miss an error that encoder and decoder share, so the hand-written hex tables
 * pin the format itself. Malformed tables, every cut of a valid message and seeded random bytes
 * then exercise the decoder's refusals. One nested sample value feeds the round-trip, truncation,
 * mutation and envelope tests, so extending it widens all of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "embedding/standard_codec.h"

namespace ovra {
namespace {

struct CodecRoundTripCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  EncodableValue value;
};

// Mixes nested containers, null, bool, both integer widths, a double and non-ASCII text, so one
// message crosses many decoder branches. The file size 4294967296 is 2^32, one more than 32 bits
// can hold, so a decoder that dropped the upper half would give 0.
EncodableMap sampleSnapshot() {
  EncodableList files;
  files.push_back(EncodableMap{
      {"fileIndex", int32_t(0)}, {"path", "剧集/第01集.mkv"}, {"size", int64_t(4'294'967'296)}, {"selected", true}});
  return EncodableMap{{"taskId", std::string(40, 'a')},
                      {"progress", 0.5},
                      {"errorCode", EncodableValue()},
                      {"etaSeconds", int32_t(12)},
                      {"files", files}};
}

// The text is ASCII, so n is also its size in bytes, which is what the size prefix counts.
std::string longText(size_t n) {
  std::string s(n, 'x');
  return s;
}

class EmbeddingCodecRoundTrip : public ::testing::TestWithParam<CodecRoundTripCase> {};

// Encodes each table value and decodes the result, so it proves that the two directions agree, not
// which bytes lie between them.
TEST_P(EmbeddingCodecRoundTrip, DecodesToTheSameValueAndType) {
  const auto &codec = StandardMessageCodec::instance();
  const EncodableValue &value = GetParam().value;
  auto bytes = codec.encodeMessage(value);
  auto decoded = codec.decodeMessage(bytes);
  // Has to be an ASSERT: the lines below dereference the optional.
  ASSERT_TRUE(decoded.has_value());
  // Compares the alternative held before the value, so an int64 that came back as an int32 is
  // reported as a changed type and not just as an unequal value.
  EXPECT_EQ(decoded->index(), value.index()) << "type changed";
  EXPECT_EQ(*decoded, value);
}

// The string lengths sit on both sides of each change in size encoding. A first size byte up to
// 253 is the size itself, while 254 and 255 announce a two-byte and a four-byte size; a string of
// 254 bytes therefore can't use the short form. The list of 300 items takes the two-byte form for
// a count instead of a text length.
INSTANTIATE_TEST_SUITE_P(
    Values, EmbeddingCodecRoundTrip,
    ::testing::Values(CodecRoundTripCase{"null", EncodableValue()}, CodecRoundTripCase{"true", true},
                      CodecRoundTripCase{"false", false}, CodecRoundTripCase{"int32_zero", int32_t(0)},
                      CodecRoundTripCase{"int32_min", std::numeric_limits<int32_t>::min()},
                      CodecRoundTripCase{"int32_max", std::numeric_limits<int32_t>::max()},
                      CodecRoundTripCase{"int64_small", int64_t(1)},
                      CodecRoundTripCase{"int64_just_above_int32", int64_t(std::numeric_limits<int32_t>::max()) + 1},
                      CodecRoundTripCase{"int64_min", std::numeric_limits<int64_t>::min()},
                      CodecRoundTripCase{"int64_max", std::numeric_limits<int64_t>::max()},
                      CodecRoundTripCase{"double_fraction", 0.1}, CodecRoundTripCase{"double_negative_zero", -0.0},
                      CodecRoundTripCase{"double_whole", 1.0},
                      CodecRoundTripCase{"double_infinity", std::numeric_limits<double>::infinity()},
                      CodecRoundTripCase{"double_denormal", std::numeric_limits<double>::denorm_min()},
                      CodecRoundTripCase{"empty_string", ""}, CodecRoundTripCase{"chinese_string", "正在准备…"},
                      CodecRoundTripCase{"string_with_nul", std::string("a\0b", 3)},
                      CodecRoundTripCase{"string_253_bytes", longText(253)},  // last one-byte size
                      CodecRoundTripCase{"string_254_bytes", longText(254)},  // first two-byte size
                      CodecRoundTripCase{"string_65535_bytes", longText(65535)},
                      CodecRoundTripCase{"string_65536_bytes", longText(65536)},  // first four-byte size
                      CodecRoundTripCase{"empty_list", EncodableList{}},
                      CodecRoundTripCase{"empty_map", EncodableMap{}},
                      CodecRoundTripCase{"mixed_list",
                                         EncodableList{int32_t(1), int64_t(1), 1.0, "1", true, EncodableValue()}},
                      CodecRoundTripCase{"map_with_chinese_key", EncodableMap{{"名称", "值"}, {"", int32_t(0)}}},
                      CodecRoundTripCase{"nested_snapshot", sampleSnapshot()},
                      CodecRoundTripCase{"list_of_300_items", EncodableList(300, EncodableValue(int64_t(7)))}),
    [](const ::testing::TestParamInfo<CodecRoundTripCase> &info) { return std::string(info.param.name); });

// Stands apart from the round-trip table because NaN is unequal to itself: the equality check
// there would fail even for a correct result.
TEST(EmbeddingCodec, NaNSurvivesAsNaN) {
  const auto &codec = StandardMessageCodec::instance();
  auto decoded = codec.decodeMessage(codec.encodeMessage(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(decoded && decoded->is<double>());
  EXPECT_TRUE(std::isnan(decoded->get<double>()));
}

// The receiver can tell the widths apart: 5 as an int32 is type byte 3 and four bytes, as an int64
// type byte 4 and eight bytes.
TEST(EmbeddingCodec, IntegerWidthsAreNotInterchangeable) {
  EXPECT_NE(EncodableValue(int32_t(5)), EncodableValue(int64_t(5)));
  const auto &codec = StandardMessageCodec::instance();
  EXPECT_NE(codec.encodeMessage(int32_t(5)), codec.encodeMessage(int64_t(5)));
  // A char pointer converts to bool by a built-in conversion, which C++ overload resolution
  // prefers to the user-defined one to std::string. Without a constructor that takes the literal
  // as text, "abc" could end up as true.
  EncodableValue text("abc");
  EXPECT_TRUE(text.is<std::string>()) << "a string literal must not become a bool";
  // On platforms where int64_t is long, long long is a different type of the same width, and Qt's
  // qint64 is long long. The value must still land in the 64-bit alternative.
  EncodableValue qtSize(static_cast<long long>(5'000'000'000));
  EXPECT_TRUE(qtSize.is<int64_t>()) << "a qint64 is a 64-bit integer";
}

// Hex digits with any spaces or '|' between them (the bars mark where a value's padding ends).
std::vector<uint8_t> hexBytes(const char *text) {
  std::vector<uint8_t> out;
  // Holds the first digit of a pair, or -1 while none is waiting. For "03 04" it goes 0, -1, 0, -1
  // and the bytes 3 and 4 come out.
  int high = -1;
  for (const char *c = text; *c; ++c) {
    const char ch = *c;
    int digit = -1;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      digit = ch - 'a' + 10;
    // Skips whatever is not a lower-case hex digit, upper-case letters included, so the tables
    // must be written in lower case. A separator does not end a pair.
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(uint8_t(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

// Type byte and count fill offsets 0 and 1, so the double's type byte lands at 2 + leading and its
// padding starts at 3 + leading. With 5 leading values that is offset 8, which needs no padding;
// with 6 it is offset 9, which needs seven zero bytes to reach 16. This holds while the count fits
// in one byte.
EncodableList trueThenOne(int leading) {
  // Parentheses pick the constructor that repeats a value; braces would make a list of two
  // elements.
  EncodableList list(size_t(leading), EncodableValue(true));
  list.push_back(1.0);
  return list;
}

// The exact bytes another implementation of the format writes and expects. A float64 starts at a
// multiple of 8 from the start of the message: the rows with leading `true`s put its type byte at every
// offset modulo 8, so every padding length from 0 to 7 appears once.
TEST(EmbeddingCodec, WireBytesFollowTheStandardFormatExactly) {
  // Each row is checked both ways against the same hex text. In the row with two doubles, the
  // first type byte is at offset 2 and gets five padding bytes, so its value fills 8 to 15; the
  // second is at 16 and needs seven to start at 24.
  const auto &codec = StandardMessageCodec::instance();
  const struct {
    const char *name;
    EncodableValue value;
    const char *hex;
  } cases[] = {
      {"null", EncodableValue(), "00"},
      {"true", true, "01"},
      {"false", false, "02"},
      {"int32", int32_t(0x01020304), "03 04030201"},
      {"int32 -1", int32_t(-1), "03 ffffffff"},
      {"int64", int64_t(0x0102030405060708), "04 0807060504030201"},
      {"float64 1.0", 1.0, "06 00000000000000 | 000000000000f03f"},
      {"float64 -0.5", -0.5, "06 00000000000000 | 000000000000e0bf"},
      {"string", "ab", "07 02 6162"},
      {"string utf-8", "中", "07 03 e4b8ad"},
      {"list", EncodableList{int32_t(1), "x"}, "0c 02 03 01000000 07 01 78"},
      {"map", EncodableMap{{"a", true}}, "0d 01 07 01 61 01"},
      {"float64 in a map", EncodableMap{{"a", 1.0}}, "0d 01 07 01 61 06 00 00 | 000000000000f03f"},
      {"two float64 in a list", EncodableList{1.0, 1.0},
       "0c 02 06 00000000 00 | 000000000000f03f 06 00000000000000 | 000000000000f03f"},
      {"float64 after 0", trueThenOne(0), "0c 01 06 0000000000 | 000000000000f03f"},
      {"float64 after 1", trueThenOne(1), "0c 02 01 06 00000000 | 000000000000f03f"},
      {"float64 after 2", trueThenOne(2), "0c 03 0101 06 000000 | 000000000000f03f"},
      {"float64 after 3", trueThenOne(3), "0c 04 010101 06 0000 | 000000000000f03f"},
      {"float64 after 4", trueThenOne(4), "0c 05 01010101 06 00 | 000000000000f03f"},
      {"float64 after 5", trueThenOne(5), "0c 06 0101010101 06 | 000000000000f03f"},
      {"float64 after 6", trueThenOne(6), "0c 07 010101010101 06 00000000000000 | 000000000000f03f"},
      {"float64 after 7", trueThenOne(7), "0c 08 01010101010101 06 000000000000 | 000000000000f03f"},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> expected = hexBytes(c.hex);
    EXPECT_EQ(codec.encodeMessage(c.value), expected) << c.name;
    // Decodes the hand-written bytes, not the encoder's output, so a mistake in the encoder can't
    // hide one in the decoder.
    const auto decoded = codec.decodeMessage(expected);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(*decoded, c.value) << c.name;
  }

  // Envelopes and calls count the alignment from their own first byte.
  const auto &methods = StandardMethodCodec::instance();
  // The leading status byte counts towards the alignment: the double's type byte is at offset 1,
  // so six zero bytes bring the value to 8. Encoding the value alone and prepending the status
  // byte would give seven and shift it to 9.
  EXPECT_EQ(methods.encodeSuccessEnvelope(1.0), hexBytes("00 06 000000000000 | 000000000000f03f"));
  // The name "m" takes three bytes and the type byte the fourth, which leaves four bytes of
  // padding.
  EXPECT_EQ(methods.encodeMethodCall(MethodCall("m", 1.0)), hexBytes("07 01 6d 06 00000000 | 000000000000f03f"));
  // Details not passed are still written, as a null (the last 00), because the decoder expects a
  // value in that place.
  EXPECT_EQ(methods.encodeErrorEnvelope("c", "m"), hexBytes("01 07 01 63 07 01 6d 00"));
}

TEST(EmbeddingCodec, WireFormatIsLittleEndianAndSizePrefixed) {
  const auto &codec = StandardMessageCodec::instance();
  EXPECT_EQ(codec.encodeMessage(int32_t(0x01020304)), (std::vector<uint8_t>{3, 4, 3, 2, 1}));
  EXPECT_EQ(codec.encodeMessage("ab"), (std::vector<uint8_t>{7, 2, 'a', 'b'}));
  auto big = codec.encodeMessage(longText(300));
  // Guards the indexing below, which reads up to big[3].
  ASSERT_GE(big.size(), 4u);
  EXPECT_EQ(big[1], 254);
  // The size follows its marker low byte first: 300 is 0x012c, so the bytes are 0x2c and 0x01, and
  // 44 + 256 gives 300 again.
  EXPECT_EQ(big[2] | (big[3] << 8), 300);
}

// Each of these is a message a broken or hostile peer could send; none may decode, crash or over-read.
struct MalformedCase {
  const char *name;
  std::vector<uint8_t> bytes;
};

class EmbeddingCodecMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Requires an empty result for each input, through the overload that takes a pointer and a length.
TEST_P(EmbeddingCodecMalformed, GivesNoValue) {
  const auto &bytes = GetParam().bytes;
  // A copy into an exactly sized heap block lets a sanitizer build see any read past the end.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
  // An empty vector may give a null data(), which memcpy must not be handed even for zero bytes.
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  EXPECT_FALSE(StandardMessageCodec::instance().decodeMessage(exact.get(), bytes.size()).has_value());
}

// Builds lists that each hold one list: depth 2 gives 12 1 12 1 0. The message has 2 * depth + 1
// bytes.
std::vector<uint8_t> deeplyNestedLists(int depth) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(12);
    bytes.push_back(1);
  }
  // The innermost item, a null. It completes the message, so a refusal comes from the depth and
  // not from a missing item.
  bytes.push_back(0);
  return bytes;
}

// Several rows promise more than they hold: the huge list claims 2147483647 items with one byte
// left, so a decoder reserving space by the count would ask for far too much memory. In the double
// without padding, seven of the eight bytes after the type are taken as padding, leaving one for
// the value. The 100000 nested lists check that depth is bounded before recursion can exhaust the
// stack.
INSTANTIATE_TEST_SUITE_P(
    Inputs, EmbeddingCodecMalformed,
    ::testing::Values(
        MalformedCase{"empty", {}}, MalformedCase{"unknown_type", {99}}, MalformedCase{"type_5_unused", {5}},
        MalformedCase{"int32_truncated", {3, 1, 2, 3}}, MalformedCase{"int64_truncated", {4, 1, 2, 3, 4, 5, 6, 7}},
        MalformedCase{"double_truncated", {6, 0, 0}}, MalformedCase{"string_without_size", {7}},
        MalformedCase{"double_without_padding", {6, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        MalformedCase{"double_with_nonzero_padding", hexBytes("06 00000000000001 000000000000f03f")},
        MalformedCase{"double_in_list_with_nonzero_padding", hexBytes("0c 01 06 0000ff0000 000000000000f03f")},
        MalformedCase{"double_padding_cut_short", {6, 0, 0, 0}},
        MalformedCase{"string_shorter_than_size", {7, 5, 'a', 'b'}},
        MalformedCase{"two_byte_size_truncated", {7, 254, 1}},
        MalformedCase{"four_byte_size_truncated", {7, 255, 1, 0}},
        MalformedCase{"huge_string_size", {7, 255, 0xff, 0xff, 0xff, 0xff, 'a'}},
        MalformedCase{"huge_list_count", {12, 255, 0xff, 0xff, 0xff, 0x7f, 0}},
        MalformedCase{"list_missing_items", {12, 3, 0, 0}}, MalformedCase{"map_missing_value", {13, 1, 7, 1, 'k'}},
        MalformedCase{"map_with_int_key", {13, 1, 3, 1, 0, 0, 0, 0}},
        MalformedCase{"map_with_duplicate_key", {13, 2, 7, 1, 'k', 0, 7, 1, 'k', 1}},
        MalformedCase{"trailing_byte", {0, 0}}, MalformedCase{"trailing_garbage_after_list", {12, 0, 42}},
        MalformedCase{"nesting_beyond_limit", deeplyNestedLists(StandardMessageCodec::kMaxDepth + 1)},
        MalformedCase{"deep_nesting_truncated", deeplyNestedLists(100000)}),
    [](const ::testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

// The counterpart of the row with kMaxDepth + 1: together they fix the limit exactly, with
// kMaxDepth itself still accepted.
TEST(EmbeddingCodec, NestingUpToTheLimitDecodes) {
  auto bytes = deeplyNestedLists(StandardMessageCodec::kMaxDepth);
  EXPECT_TRUE(StandardMessageCodec::instance().decodeMessage(bytes).has_value());
}

// Sizes and counts stand before their content, so a message cut anywhere still promises something
// that is missing.
TEST(EmbeddingCodec, EveryTruncationOfAValidMessageFails) {
  const auto &codec = StandardMessageCodec::instance();
  auto bytes = codec.encodeMessage(sampleSnapshot());
  // Runs from the empty prefix to one byte short; the full message is left out because it does
  // decode.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(codec.decodeMessage(cut).has_value()) << "prefix of " << n << " bytes decoded";
  }
}

TEST(EmbeddingCodec, RandomBytesAndMutationsNeverCrash) {
  const auto &codec = StandardMessageCodec::instance();
  const auto &methods = StandardMethodCodec::instance();
  // A fixed seed, and the standard defines this generator's sequence, so a failing round comes
  // back on every run.
  std::mt19937 random(20261217);
  const auto valid = codec.encodeMessage(sampleSnapshot());
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes;
    // Even rounds use 0 to 63 random bytes, which mostly fail early. Odd rounds damage a valid
    // message, so the decoder gets deep into the nested structure before it meets the bad byte.
    if (round % 2 == 0) {
      bytes.resize(random() % 64);
      for (auto &b : bytes) b = static_cast<uint8_t>(random());
    } else {
      bytes = valid;
      // Overwrites one to four bytes. Positions may repeat and a byte may get its old value, so a
      // round can leave the message valid.
      for (int flips = 1 + int(random() % 4); flips > 0; --flips) bytes[random() % bytes.size()] = uint8_t(random());
    }
    // Only that it returns matters; the result is whatever the bytes happen to mean.
    (void)codec.decodeMessage(bytes);
    (void)methods.decodeMethodCall(bytes);
    (void)methods.decodeResponseEnvelope(bytes);
  }
  SUCCEED();
}

// A call is the encoded name followed directly by the encoded arguments, with no count or status
// byte before them.
TEST(EmbeddingMethodCodec, CallRoundTripKeepsNameAndArguments) {
  const auto &codec = StandardMethodCodec::instance();
  EncodableMap arguments{{"taskId", "abc"}, {"priority", int32_t(4)}};
  auto decoded = codec.decodeMethodCall(codec.encodeMethodCall(MethodCall("setFilePriority", arguments)));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->methodName(), "setFilePriority");
  EXPECT_EQ(decoded->arguments(), EncodableValue(arguments));
}

TEST(EmbeddingMethodCodec, EnvelopesRoundTrip) {
  const auto &codec = StandardMethodCodec::instance();
  struct Case {
    std::vector<uint8_t> bytes;
    // Tells the three outcomes apart: the first byte is 0 for success and 1 for an error, and a
    // reply with no bytes at all means not implemented.
    MethodReply::Kind kind;
    // The result of a success, or the details of an error: both arrive in the same field of the
    // reply.
    EncodableValue value;
    std::string code, message;
  };
  const EncodableMap details{{"method", "addTask"}, {"channel", "com.tmlq.ovra/torrent"}};
  // A message sent as null reads back as an empty text, the same as one sent empty. In the row
  // with "st", the details "d" are kept, while the trace only has to be accepted.
  const Case cases[] = {
      {codec.encodeSuccessEnvelope(), MethodReply::Kind::Success, EncodableValue(), "", ""},
      {codec.encodeSuccessEnvelope(sampleSnapshot()), MethodReply::Kind::Success, sampleSnapshot(), "", ""},
      {codec.encodeErrorEnvelope("TORRENT_ENGINE_UNAVAILABLE", "Windows 下载引擎尚未启动"), MethodReply::Kind::Error,
       EncodableValue(), "TORRENT_ENGINE_UNAVAILABLE", "Windows 下载引擎尚未启动"},
      {codec.encodeErrorEnvelope("INVALID_ARGUMENT", "", details), MethodReply::Kind::Error, details,
       "INVALID_ARGUMENT", ""},
      {{}, MethodReply::Kind::NotImplemented, EncodableValue(), "", ""},
      // Other senders of the format may leave the message out, or add a stack trace after the details.
      {{1, 7, 1, 'c', 0, 0}, MethodReply::Kind::Error, EncodableValue(), "c", ""},
      {{1, 7, 1, 'c', 0, 7, 1, 'd', 7, 2, 's', 't'}, MethodReply::Kind::Error, "d", "c", ""},
      {{1, 7, 1, 'c', 7, 1, 'm', 0, 0}, MethodReply::Kind::Error, EncodableValue(), "c", "m"},
  };
  for (const auto &c : cases) {
    auto reply = codec.decodeResponseEnvelope(c.bytes);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, c.kind);
    EXPECT_EQ(reply->value, c.value);
    EXPECT_EQ(reply->code, c.code);
    EXPECT_EQ(reply->message, c.message);
  }
}

// Both decoders must use up the input exactly, with each value in its place and of the right type.
TEST(EmbeddingMethodCodec, MalformedCallsAndEnvelopesAreRejected) {
  const auto &codec = StandardMethodCodec::instance();
  // In order: nothing, null as the name, an int32 as the name, a name cut short, a name without
  // arguments, and a byte after the arguments. No bytes is a valid reply but not a valid call.
  const std::vector<std::vector<uint8_t>> badCalls = {
      {}, {0}, {3, 0, 0, 0, 0, 0}, {7, 3, 'a', 'b'}, {7, 1, 'a'}, {7, 1, 'a', 0, 0}};
  for (const auto &bytes : badCalls) EXPECT_FALSE(codec.decodeMethodCall(bytes).has_value());

  // The rows cover an unknown status byte, a success with no value or one too many, an error that
  // ends before its message or details, and a code, message or stack trace of the wrong type. A
  // null is allowed for the message but not for the code. The last row has four nulls after the
  // code, one more than message, details and trace can take.
  const std::vector<std::vector<uint8_t>> badEnvelopes = {{2, 0},
                                                          {0},
                                                          {0, 0, 0},
                                                          {1, 7, 1, 'c'},
                                                          {1, 7, 1, 'c', 7, 0},
                                                          {1, 3, 0, 0, 0, 0, 7, 0, 0},
                                                          {1, 0, 7, 0, 0},
                                                          {1, 7, 1, 'c', 3, 0, 0, 0, 0, 0},
                                                          {1, 7, 1, 'c', 0, 0, 3, 0, 0, 0, 0},
                                                          {1, 7, 1, 'c', 0, 0, 0, 0}};
  for (const auto &bytes : badEnvelopes) EXPECT_FALSE(codec.decodeResponseEnvelope(bytes).has_value());
}

}  // namespace
}  // namespace ovra
