// Exhausted memory. Every failed memory request of the process (operator new) records
// where the tool asked for it and throws std::bad_alloc; the top level reports it with
// the error made before the run, which needs no memory of its own.
#pragma once

#include "runtime/errors.h"

/// The out-of-memory error, made at start-up.
const EOutOfMemory& OutOfMemoryError() noexcept;

/// The tool's code address of the last failed memory request; null when none failed.
const void* FailedAllocationAddress() noexcept;
