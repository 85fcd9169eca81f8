/*
 * Turns load, translate and release requests into calls on one method channel and awaits each
 * reply. Token ids travel as nested integer lists, one inner list per text line. A missing answer
 * or an error reply ends loading and translating with an MtEngineError that carries the user's
 * text, while the reply's code and message go only to the log. The translator loads a model under
 * a key and then translates with that same key.
 */
#include "app/subtitles_ai/domain/mt/subtitle_mt_engine.h"

#include "app/subtitles_ai/domain/native_method_call.h"
#include "embedding/method_channel.h"

#include <QFileInfo>

namespace ovra {

namespace {

const QString kNoEngine = QStringLiteral("当前设备不支持端侧翻译");

}  // namespace

SubtitleMtEngine::SubtitleMtEngine(BinaryMessenger *messenger) {
  if (messenger != nullptr) {
    // With a null messenger channel_ stays empty, and the methods below pass a null channel to
    // callNativeMethod.
    channel_ = std::make_unique<MethodChannel>(messenger, kChannel, &StandardMethodCodec::instance());
  }
}

// Defined here because the header only forward-declares MethodChannel, and unique_ptr needs the
// complete type to delete it.
SubtitleMtEngine::~SubtitleMtEngine() = default;

QCoro::Task<> SubtitleMtEngine::loadModel(QString key, MtModelFiles files, qint64 threads) {
  EncodableMap meta;
  for (const auto &[name, value] : files.metaMap()) {
    meta[name.toStdString()] = int64_t(value);
  }
  EncodableMap args;
  args["key"] = key.toStdString();
  // A relative path is resolved against this process's working directory here, so the native side
  // need not share it.
  args["encoderPath"] = QFileInfo(files.encoderPath()).absoluteFilePath().toStdString();
  args["decoderPath"] = QFileInfo(files.decoderPath()).absoluteFilePath().toStdString();
  args["meta"] = std::move(meta);
  args["intraOpThreads"] = int64_t(threads);
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "loadModel", EncodableValue(std::move(args)));
  if (reply.unanswered()) {
    throw MtEngineError(kNoEngine);
  }
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("mt load failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
    throw MtEngineError(QStringLiteral("翻译引擎启动失败"));
  }
}

QCoro::Task<QList<QList<int>>> SubtitleMtEngine::translate(QList<QList<int>> batch, QString key, qint64 maxNew) {
  EncodableList lines;
  lines.reserve(size_t(batch.size()));
  for (const QList<int> &ids : batch) {
    EncodableList line;
    line.reserve(size_t(ids.size()));
    for (int id : ids) {
      line.emplace_back(int32_t(id));
    }
    lines.emplace_back(std::move(line));
  }
  EncodableMap args;
  args["key"] = key.toStdString();
  args["batch"] = std::move(lines);
  args["maxNew"] = int64_t(maxNew);
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "translate", EncodableValue(std::move(args)));
  // Tested before the error case so that a device without an engine gets its own text and not the
  // advice to retry.
  if (reply.unanswered()) {
    throw MtEngineError(kNoEngine);
  }
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("mt translate failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
    throw MtEngineError(QStringLiteral("翻译失败，请重试"));
  }
  QList<QList<int>> outputs;
  // A reply that is not a list yields an empty result, not an exception.
  if (const auto *list = reply.value.getIf<EncodableList>()) {
    for (const EncodableValue &element : *list) {
      const auto *ids = element.getIf<EncodableList>();
      if (ids == nullptr) {
        continue;
      }
      QList<int> out;
      for (const EncodableValue &id : *ids) {
        qint64 number = 0;
        // Skipping a bad id would silently change the decoded text, so the whole reply is refused.
        if (!encodableNumber(id, &number)) {
          throw std::invalid_argument("translate reply holds a token id that is not a number");
        }
        out.append(int(number));
      }
      outputs.append(std::move(out));
    }
  }
  co_return outputs;
}

QCoro::Task<> SubtitleMtEngine::releaseModel() {
  EncodableMap args;
  args["key"] = std::string();
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "releaseModel", EncodableValue(std::move(args)));
  // An error is logged but not thrown, and an unanswered call passes without a log entry.
  if (reply.kind == NativeReply::Kind::error) {
    logger_.info(QStringLiteral("mt release failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
  }
}

}  // namespace ovra
