// The I/O result of the console streams and the I/O test that turns it into a run error.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/errors.h"

/// One row of the I/O error map: an I/O result and its message.
struct TErrorRec {
  std::int32_t code;
  std::string_view message;
};

/// The I/O results that the console streams set themselves.
inline constexpr std::int32_t kOutputNotOpen = 103;
inline constexpr std::int32_t kInputNotOpen = 104;

/// The code of the last failed console operation, 0 when none.
std::int32_t InOutResult() noexcept;
void SetInOutResult(std::int32_t code) noexcept;

/// Takes the pending I/O result, clearing it, and gives the EInOutError for it: the
/// message of the map's row with that code, or "E/A-Fehler <code>".
EInOutError MakeInOutError();

/// Raises MakeInOutError() at the caller's return address when the I/O result is not 0.
RTFLINES_NOINLINE void IOTest();
