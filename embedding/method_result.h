#pragma once

#include <functional>
#include <string>

#include "embedding/embedding_export.h"
#include "embedding/encodable_value.h"

namespace ovra {

// The answer to one method call. It answers exactly once: a second answer is refused and logged, so a
// caller can never see two replies to one call. It may be answered long after the handler returned
// (hold it in a shared_ptr and answer from a later UI task).
class OVRA_EMBEDDING_API MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult();
  MethodResult(const MethodResult &) = delete;
  MethodResult &operator=(const MethodResult &) = delete;

  void success(const EncodableValue &result = EncodableValue());
  void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {});
  void notImplemented();

  bool isAnswered() const { return answered_; }

 protected:
  virtual void successInternal(const EncodableValue &result) = 0;
  virtual void errorInternal(const std::string &code, const std::string &message, const EncodableValue &details) = 0;
  virtual void notImplementedInternal() = 0;

 private:
  bool claimAnswer(const char *kind);
  bool answered_ = false;
};

// A result made of three callables, for the calling side. Any of them may be empty.
class OVRA_EMBEDDING_API MethodResultFunctions : public MethodResult {
 public:
  using SuccessFn = std::function<void(const EncodableValue &result)>;
  using ErrorFn =
      std::function<void(const std::string &code, const std::string &message, const EncodableValue &details)>;
  using NotImplementedFn = std::function<void()>;

  MethodResultFunctions(SuccessFn onSuccess, ErrorFn onError, NotImplementedFn onNotImplemented);
  ~MethodResultFunctions() override;

 protected:
  void successInternal(const EncodableValue &result) override;
  void errorInternal(const std::string &code, const std::string &message, const EncodableValue &details) override;
  void notImplementedInternal() override;

 private:
  SuccessFn onSuccess_;
  ErrorFn onError_;
  NotImplementedFn onNotImplemented_;
};

}  // namespace ovra
