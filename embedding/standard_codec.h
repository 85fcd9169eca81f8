#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "embedding/embedding_export.h"
#include "embedding/encodable_value.h"
#include "embedding/method_result.h"

namespace ovra {

// The binary form of one value: a type byte and its payload, little-endian. Sizes (string bytes, list and
// map entries) are 1 byte below 254, else 254 + 2 bytes or 255 + 4 bytes.
//
//   0 null   1 true   2 false   3 int32 (4 bytes)   4 int64 (8 bytes)
//   6 double (zero bytes up to the next multiple of 8 from the start of the message, then 8 bytes, IEEE 754)
//   7 string (size, UTF-8 bytes)   12 list (size, values)   13 map (size, key string value + value each)
//
// Alignment counts from the start of the message, so writeValue and readValue must be given the whole
// message buffer (offsets from its first byte).
//
// Decoding never trusts the input: every read is bounded by the buffer, nesting is limited, a message must
// be consumed exactly, and anything else gives no value.
class OVRA_EMBEDDING_API StandardMessageCodec {
 public:
  static const StandardMessageCodec &instance();

  // How deeply lists and maps may nest in a decoded message. Keeps garbage input from exhausting the stack.
  static constexpr int kMaxDepth = 128;

  std::vector<uint8_t> encodeMessage(const EncodableValue &value) const;
  std::optional<EncodableValue> decodeMessage(std::span<const uint8_t> bytes) const;
  std::optional<EncodableValue> decodeMessage(const uint8_t *data, size_t size) const {
    return decodeMessage(std::span<const uint8_t>(data, data ? size : 0));
  }
  std::optional<EncodableValue> decodeMessage(const std::vector<uint8_t> &bytes) const {
    return decodeMessage(std::span<const uint8_t>(bytes));
  }

  // Building blocks for the method codec: append one value; read one value from `offset`, advancing it.
  void writeValue(std::vector<uint8_t> &out, const EncodableValue &value) const;
  std::optional<EncodableValue> readValue(std::span<const uint8_t> bytes, size_t &offset) const;
};

class OVRA_EMBEDDING_API MethodCall {
 public:
  MethodCall(std::string method, EncodableValue arguments)
      : method_(std::move(method)), arguments_(std::move(arguments)) {}

  const std::string &methodName() const { return method_; }
  const EncodableValue &arguments() const { return arguments_; }

 private:
  std::string method_;
  EncodableValue arguments_;
};

// A decoded reply envelope, for callers that want to look at a reply without a MethodResult.
struct OVRA_EMBEDDING_API MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  EncodableValue value;  // the success value, or the error's details
  std::string code;      // error only
  std::string message;   // error only
};

// Method calls and their replies over the message codec.
//   call:     method name (string value), arguments (value)
//   success:  byte 0, value
//   error:    byte 1, code (string value), message (string value, or null read as ""), details (value),
//             optionally a stack trace (string or null) that is read and dropped
//   an empty reply means the other side has no handler: "not implemented".
class OVRA_EMBEDDING_API StandardMethodCodec {
 public:
  static const StandardMethodCodec &instance();

  std::vector<uint8_t> encodeMethodCall(const MethodCall &call) const;
  std::optional<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes) const;
  std::optional<MethodCall> decodeMethodCall(const uint8_t *data, size_t size) const {
    return decodeMethodCall(std::span<const uint8_t>(data, data ? size : 0));
  }

  std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue &result = EncodableValue()) const;
  std::vector<uint8_t> encodeErrorEnvelope(const std::string &code, const std::string &message = {},
                                           const EncodableValue &details = EncodableValue()) const;

  // Empty bytes decode as NotImplemented; malformed bytes give no value.
  std::optional<MethodReply> decodeResponseEnvelope(std::span<const uint8_t> bytes) const;

  // Decodes a reply and answers `result` with it. Returns false (and leaves `result` unanswered) when the
  // bytes are malformed.
  bool decodeAndProcessResponseEnvelope(const uint8_t *data, size_t size, MethodResult *result) const;

  const StandardMessageCodec &messageCodec() const { return StandardMessageCodec::instance(); }
};

}  // namespace ovra
