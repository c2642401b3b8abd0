// A value or one named error. Callers test `ok()` (or use the bool
// conversion) before touching the value; reading the wrong side is a defect.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "common/defect.h"
#include "common/error.h"

namespace vell {

// Tag so that `return fail(Error::NotFound);` reads naturally.
struct Failure {
  Error error;
};
constexpr Failure fail(Error error) { return Failure{error}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : hasValue_(true) { new (&value_) T(value); }
  Result(T&& value) : hasValue_(true) { new (&value_) T(std::move(value)); }
  Result(Failure failure) : hasValue_(false), error_(failure.error) {}
  Result(const Result& other) : hasValue_(other.hasValue_) {
    if (hasValue_) new (&value_) T(other.value_); else error_ = other.error_;
  }
  Result& operator=(const Result& other) {
    if (this != &other) { destroy(); hasValue_ = other.hasValue_;
      if (hasValue_) new (&value_) T(other.value_); else error_ = other.error_; }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return hasValue_; }
  explicit operator bool() const { return hasValue_; }

  T& value() { check(hasValue_, "result holds an error"); return value_; }
  const T& value() const { check(hasValue_, "result holds an error"); return value_; }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error error() const { check(!hasValue_, "result holds a value"); return error_; }

 private:
  void destroy() { if (hasValue_) value_.~T(); }

  bool hasValue_;
  union {
    T value_;
    Error error_;
  };
};

// An operation that produces nothing but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() : hasError_(false), error_(Error::InternalError) {}
  Result(Failure failure) : hasError_(true), error_(failure.error) {}
  bool ok() const { return !hasError_; }
  explicit operator bool() const { return !hasError_; }
  Error error() const { check(hasError_, "result holds no error"); return error_; }

 private:
  bool hasError_;
  Error error_;
};

using Status = Result<void>;

}  // namespace vell

// Passes an error upward: `VELL_TRY(status)` or `auto x = VELL_TRY_VALUE(expr)`.
#define VELL_TRY(expr)                                          \
  do {                                                          \
    auto vellTryResult_ = (expr);                               \
    if (!vellTryResult_.ok()) return ::vell::fail(vellTryResult_.error()); \
  } while (0)
