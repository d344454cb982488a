// The run errors: the only errors of the tool. Each carries its class name, a message
// that is complete when it is raised, and the code address where it was raised. Only
// the top level of the process catches them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#define RTFLINES_NOINLINE __attribute__((noinline))

class Exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;

  /// The class name as the failure report shows it.
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const std::string& Message() const noexcept { return message_; }

  /// Where the error was raised; null until it is.
  const void* Address() const noexcept { return address_; }
  void SetAddress(const void* address) noexcept { address_ = address; }

 private:
  std::string message_;
  const void* address_ = nullptr;
};

#define RTFLINES_RUN_ERROR(Name, Base)                                     \
  class Name : public Base {                                               \
   public:                                                                 \
    using Base::Base;                                                      \
    const char* ClassName() const noexcept override { return #Name; }     \
  }

RTFLINES_RUN_ERROR(EStringListError, Exception);
RTFLINES_RUN_ERROR(EStreamError, Exception);
RTFLINES_RUN_ERROR(EFCreateError, EStreamError);
RTFLINES_RUN_ERROR(EFOpenError, EStreamError);
RTFLINES_RUN_ERROR(EFilerError, EStreamError);
RTFLINES_RUN_ERROR(EReadError, EFilerError);
RTFLINES_RUN_ERROR(EWriteError, EFilerError);
RTFLINES_RUN_ERROR(EHeapException, Exception);
RTFLINES_RUN_ERROR(EOutOfMemory, EHeapException);

#undef RTFLINES_RUN_ERROR

/// A failed console operation; carries the I/O result that caused it.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, std::int32_t error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  const char* ClassName() const noexcept override { return "EInOutError"; }
  std::int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  std::int32_t error_code_;
};

/// Raises a new E at `address`: for operations that fail on behalf of their caller and
/// report the caller's return address.
template <class E, class... Args>
[[noreturn]] void RaiseAt(const void* address, Args&&... args) {
  E error(std::forward<Args>(args)...);
  error.SetAddress(address);
  throw error;
}

/// Raises a new E at the code that called Raise.
template <class E, class... Args>
[[noreturn]] RTFLINES_NOINLINE void Raise(Args&&... args) {
  RaiseAt<E>(__builtin_return_address(0), std::forward<Args>(args)...);
}

/// The line list's index error, raised at `address`.
[[noreturn]] void RaiseListIndexError(long long index, const void* address);

/// The messages of the file errors, with the name in the bytes that show it
/// (platform::EchoName).
std::string OpenErrorMessage(const std::string& name);
std::string CreateErrorMessage(const std::string& name);
