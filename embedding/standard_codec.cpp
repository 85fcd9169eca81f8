/*
 * Turns values, method calls and replies into bytes and back. A value is written as a type byte
 * followed by its payload, if it has one; lists and maps write a size and then their items
 * recursively. Decoding uses a bounds-checked cursor whose offset counts from the message's first
 * byte, because the padding before doubles is measured from there. Malformed input ends in
 * nullopt, which is passed up to the caller. Method calls put a name before the value, and
 * non-empty replies start with a kind byte.
 */
#include "embedding/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace ovra {

namespace codec_detail {

// Both sides must agree on these numbers, so changing one breaks messages exchanged with a peer
// that uses the old table. A byte not listed here fails the decode in readValue.
enum TypeByte : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

// First byte of a non-empty reply; not implemented has no byte of its own and is sent as an empty
// reply.
enum EnvelopeByte : uint8_t { kEnvelopeSuccess = 0, kEnvelopeError = 1 };

// The bytes are reversed only on a big-endian host, so an int32 of 1 goes out as 1, 0, 0, 0
// everywhere.
template <typename T>
void writeLittleEndian(std::vector<uint8_t> &out, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// A float64's eight bytes start at a multiple of 8 from the start of the message; the gap after its type
// byte is filled with zeros. A reader on the other side finds the value only where the format puts it.
constexpr size_t kDoubleAlignment = 8;

// The padding depends on everything already in out, so out must hold the message from its first
// byte. A double that is the whole message has its type byte at 0, gets seven zeros and starts at
// 8.
void writeAlignment(std::vector<uint8_t> &out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// Sizes up to 253 take one byte; a first byte of 254 or 255 announces a two-byte or four-byte size
// instead. So 253 is written as 253, 254 as 254, 254, 0, and 300 as 254, 44, 1.
void writeSize(std::vector<uint8_t> &out, size_t size) {
  if (size < 254) {
    out.push_back(uint8_t(size));
  } else if (size <= 0xffff) {
    out.push_back(254);
    writeLittleEndian(out, uint16_t(size));
  } else {
    out.push_back(255);
    writeLittleEndian(out, uint32_t(size));
  }
}

void writeString(std::vector<uint8_t> &out, const std::string &text) {
  out.push_back(kString);
  writeSize(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// A bounded reader over the message: every read checks what is left first.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t offset) : bytes_(bytes), offset_(offset) {}

  size_t offset() const { return offset_; }
  // The sizes are unsigned, so an offset past the end must give 0 here rather than wrap to a huge
  // count that would pass the checks.
  size_t remaining() const { return offset_ <= bytes_.size() ? bytes_.size() - offset_ : 0; }

  bool readByte(uint8_t &value) {
    if (remaining() < 1) return false;
    value = bytes_[offset_++];
    return true;
  }

  template <typename T>
  bool readLittleEndian(T &value) {
    if (remaining() < sizeof(T)) return false;
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, bytes_.data() + offset_, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    }
    std::memcpy(&value, raw, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }

  bool readSize(size_t &size) {
    uint8_t first = 0;
    if (!readByte(first)) return false;
    if (first < 254) {
      size = first;
      return true;
    }
    if (first == 254) {
      uint16_t v = 0;
      if (!readLittleEndian(v)) return false;
      size = v;
      return true;
    }
    uint32_t v = 0;
    if (!readLittleEndian(v)) return false;
    size = v;
    return true;
  }

  // Skips the padding before an aligned value. Missing or non-zero padding means the sender does not
  // speak this format (or the message is damaged): nothing after it can be trusted.
  bool readAlignment(size_t alignment) {
    // The outer modulo turns a full gap into none: offset 1 gives 7, offset 13 gives 3, and offset
    // 16 gives 0 instead of 8.
    const size_t padding = (alignment - offset_ % alignment) % alignment;
    if (remaining() < padding) return false;
    for (size_t i = 0; i < padding; ++i) {
      if (bytes_[offset_ + i] != 0) return false;
    }
    offset_ += padding;
    return true;
  }

  bool readBytes(size_t count, std::string &out) {
    if (remaining() < count) return false;
    out.assign(reinterpret_cast<const char *>(bytes_.data() + offset_), count);
    offset_ += count;
    return true;
  }

  // Reads one value at the cursor, calling itself for list items and map values with depth one
  // higher. On failure the cursor stays wherever reading stopped, so the caller must drop the
  // whole message.
  std::optional<EncodableValue> readValue(int depth) {
    uint8_t type = 0;
    if (!readByte(type)) return std::nullopt;
    switch (type) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32: {
        int32_t v = 0;
        if (!readLittleEndian(v)) return std::nullopt;
        return EncodableValue(v);
      }
      case kInt64: {
        int64_t v = 0;
        if (!readLittleEndian(v)) return std::nullopt;
        return EncodableValue(v);
      }
      case kDouble: {
        double v = 0;
        if (!readAlignment(kDoubleAlignment) || !readLittleEndian(v)) return std::nullopt;
        return EncodableValue(v);
      }
      case kString: {
        std::string text;
        if (!readStringPayload(text)) return std::nullopt;
        return EncodableValue(std::move(text));
      }
      case kList: {
        // The top value has depth 0, so containers may nest kMaxDepth levels deep. Without the
        // limit a message of deeply nested lists could exhaust the stack.
        if (depth >= StandardMessageCodec::kMaxDepth) return std::nullopt;
        size_t count = 0;
        // Every element takes at least one byte: a count beyond what is left is a lie, and must not make
        // us reserve gigabytes.
        if (!readSize(count) || count > remaining()) return std::nullopt;
        EncodableList list;
        list.reserve(count);
        for (size_t n = 0; n < count; ++n) {
          auto item = readValue(depth + 1);
          if (!item) return std::nullopt;
          list.push_back(std::move(*item));
        }
        return EncodableValue(std::move(list));
      }
      case kMap: {
        if (depth >= StandardMessageCodec::kMaxDepth) return std::nullopt;
        size_t count = 0;
        // An entry takes at least three bytes (key type, key size and value type), so dividing by
        // two refuses no real map. With 9 bytes left, a count of 5 stops here, while 4 passes and
        // fails in the loop.
        if (!readSize(count) || count > remaining() / 2) return std::nullopt;
        EncodableMap map;
        for (size_t n = 0; n < count; ++n) {
          uint8_t keyType = 0;
          std::string key;
          if (!readByte(keyType) || keyType != kString || !readStringPayload(key)) return std::nullopt;
          auto item = readValue(depth + 1);
          if (!item) return std::nullopt;
          // A repeated key would silently drop a value the sender meant to send.
          if (!map.emplace(std::move(key), std::move(*item)).second) return std::nullopt;
        }
        return EncodableValue(std::move(map));
      }
      default:
        return std::nullopt;
    }
  }

  bool readString(std::string &out) {
    uint8_t type = 0;
    return readByte(type) && type == kString && readStringPayload(out);
  }

  // A text, or null read as the empty text.
  bool readStringOrNull(std::string &out) {
    uint8_t type = 0;
    if (!readByte(type)) return false;
    if (type == kNull) {
      out.clear();
      return true;
    }
    return type == kString && readStringPayload(out);
  }

 private:
  bool readStringPayload(std::string &out) {
    size_t size = 0;
    return readSize(size) && readBytes(size, out);
  }

  std::span<const uint8_t> bytes_;
  size_t offset_;
};

}  // namespace codec_detail

const StandardMessageCodec &StandardMessageCodec::instance() {
  static const StandardMessageCodec codec;
  return codec;
}

// Appends to out, which may already hold a name or a kind byte. A value must not be encoded into a
// separate buffer and appended later, since the padding of doubles inside it would then be counted
// from the wrong start.
void StandardMessageCodec::writeValue(std::vector<uint8_t> &out, const EncodableValue &value) const {
  using namespace codec_detail;
  if (value.isNull()) {
    out.push_back(kNull);
  } else if (const auto *b = value.getIf<bool>()) {
    out.push_back(*b ? kTrue : kFalse);
  } else if (const auto *i = value.getIf<int32_t>()) {
    out.push_back(kInt32);
    writeLittleEndian(out, *i);
  } else if (const auto *l = value.getIf<int64_t>()) {
    out.push_back(kInt64);
    writeLittleEndian(out, *l);
  } else if (const auto *d = value.getIf<double>()) {
    out.push_back(kDouble);
    writeAlignment(out, kDoubleAlignment);
    writeLittleEndian(out, *d);
  } else if (const auto *s = value.getIf<std::string>()) {
    writeString(out, *s);
  } else if (const auto *list = value.getIf<EncodableList>()) {
    out.push_back(kList);
    writeSize(out, list->size());
    for (const auto &item : *list) writeValue(out, item);
  } else if (const auto *map = value.getIf<EncodableMap>()) {
    out.push_back(kMap);
    writeSize(out, map->size());
    for (const auto &[key, item] : *map) {
      writeString(out, key);
      writeValue(out, item);
    }
  }
}

// The padding is counted from the start of bytes, not from offset, so pass the whole message. The
// offset moves past the value on success and is left as it was on failure.
std::optional<EncodableValue> StandardMessageCodec::readValue(std::span<const uint8_t> bytes, size_t &offset) const {
  codec_detail::Reader reader(bytes, offset);
  auto value = reader.readValue(0);
  if (value) offset = reader.offset();
  return value;
}

std::vector<uint8_t> StandardMessageCodec::encodeMessage(const EncodableValue &value) const {
  std::vector<uint8_t> out;
  writeValue(out, value);
  return out;
}

std::optional<EncodableValue> StandardMessageCodec::decodeMessage(std::span<const uint8_t> bytes) const {
  size_t offset = 0;
  auto value = readValue(bytes, offset);
  if (!value || offset != bytes.size()) return std::nullopt;
  return value;
}

const StandardMethodCodec &StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

// The name and the arguments share one buffer without a separator. The method "ab" with null
// arguments becomes 7, 2, 97, 98, 0.
std::vector<uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall &call) const {
  std::vector<uint8_t> out;
  codec_detail::writeString(out, call.methodName());
  messageCodec().writeValue(out, call.arguments());
  return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) const {
  // One cursor reads both parts, so the padding inside the arguments is counted from the start of
  // the name, as it was written.
  codec_detail::Reader reader(bytes, 0);
  std::string method;
  if (!reader.readString(method)) return std::nullopt;
  auto arguments = reader.readValue(0);
  if (!arguments || reader.remaining() != 0) return std::nullopt;
  return MethodCall(std::move(method), std::move(*arguments));
}

// Even a null result gives two bytes, 0 and 0, so a success is never mistaken for the empty
// not-implemented reply.
std::vector<uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &result) const {
  std::vector<uint8_t> out;
  out.push_back(codec_detail::kEnvelopeSuccess);
  messageCodec().writeValue(out, result);
  return out;
}

// Details are written even when null, because the decoder requires a value in that place.
std::vector<uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string &code, const std::string &message,
                                                              const EncodableValue &details) const {
  std::vector<uint8_t> out;
  out.push_back(codec_detail::kEnvelopeError);
  codec_detail::writeString(out, code);
  codec_detail::writeString(out, message);
  messageCodec().writeValue(out, details);
  return out;
}

std::optional<MethodReply> StandardMethodCodec::decodeResponseEnvelope(std::span<const uint8_t> bytes) const {
  MethodReply reply;
  if (bytes.empty()) {
    reply.kind = MethodReply::Kind::NotImplemented;
    return reply;
  }
  codec_detail::Reader reader(bytes, 0);
  uint8_t kind = 0;
  reader.readByte(kind);
  if (kind == codec_detail::kEnvelopeSuccess) {
    auto value = reader.readValue(0);
    if (!value || reader.remaining() != 0) return std::nullopt;
    reply.kind = MethodReply::Kind::Success;
    reply.value = std::move(*value);
    return reply;
  }
  if (kind == codec_detail::kEnvelopeError) {
    // The code must be text, while a null message is accepted as empty.
    if (!reader.readString(reply.code) || !reader.readStringOrNull(reply.message)) return std::nullopt;
    auto details = reader.readValue(0);
    if (!details) return std::nullopt;
    // Senders may add a stack trace after the details, a text or null; it is not ours to show.
    if (reader.remaining() != 0) {
      std::string stackTrace;
      if (!reader.readStringOrNull(stackTrace) || reader.remaining() != 0) return std::nullopt;
    }
    reply.kind = MethodReply::Kind::Error;
    reply.value = std::move(*details);
    return reply;
  }
  return std::nullopt;
}

bool StandardMethodCodec::decodeAndProcessResponseEnvelope(const uint8_t *data, size_t size,
                                                           MethodResult *result) const {
  // Null data becomes an empty span whatever size says, and so is read as not implemented.
  auto reply = decodeResponseEnvelope(std::span<const uint8_t>(data, data ? size : 0));
  if (!reply) return false;
  // Without a result the bytes have still been checked, and the answer is dropped.
  if (!result) return true;
  switch (reply->kind) {
    case MethodReply::Kind::Success:
      result->success(reply->value);
      break;
    case MethodReply::Kind::Error:
      result->error(reply->code, reply->message, reply->value);
      break;
    case MethodReply::Kind::NotImplemented:
      result->notImplemented();
      break;
  }
  return true;
}

}  // namespace ovra
