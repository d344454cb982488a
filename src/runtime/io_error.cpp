#include "runtime/io_error.h"

#include <string>

#include "runtime/texts.h"

namespace {

constexpr TErrorRec kInOutErrorMap[] = {
    {2, texts::kFileNotFound},    {3, texts::kInvalidFileName}, {4, texts::kTooManyOpenFiles},
    {5, texts::kAccessDenied},    {100, texts::kReadPastEnd},   {101, texts::kDiskFull},
    {106, texts::kInvalidNumber},
};

thread_local std::int32_t t_in_out_result = 0;

// Where thread-local storage is made at its first use (MinGW's emulated TLS), that use
// asks for memory; it is made here, before the run, and not at the first console
// statement of a run that may have no memory left.
[[maybe_unused]] const bool g_result_made = (t_in_out_result = 0, true);

}  // namespace

std::int32_t InOutResult() noexcept { return t_in_out_result; }

void SetInOutResult(std::int32_t code) noexcept { t_in_out_result = code; }

EInOutError MakeInOutError() {
  std::int32_t code = t_in_out_result;
  t_in_out_result = 0;
  for (const TErrorRec& row : kInOutErrorMap) {
    if (row.code == code) return EInOutError(std::string(row.message), code);
  }
  return EInOutError(texts::Substitute(texts::kInOutErrorCode, std::to_string(code)), code);
}

void IOTest() {
  if (t_in_out_result != 0) {
    const void* caller = __builtin_return_address(0);
    RaiseAt<EInOutError>(caller, MakeInOutError());
  }
}
