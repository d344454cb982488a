/*
 * Builds the index and file error messages by substituting one value into a text; only the index
 * error is also thrown here, at the address handed in.
 */
#include "runtime/errors.h"

#include "platform/platform.h"
#include "runtime/texts.h"

void RaiseListIndexError(long long index, const void* address) {
  RaiseAt<EStringListError>(address, texts::Substitute(texts::kListIndexError,
                                                       std::to_string(index)));
}

std::string OpenErrorMessage(const std::string& name) {
  return texts::Substitute(texts::kOpenError, platform::EchoName(name));
}

std::string CreateErrorMessage(const std::string& name) {
  return texts::Substitute(texts::kCreateError, platform::EchoName(name));
}
