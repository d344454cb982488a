// The converter: one RTF file of the expected layout into a plain text file beside it.
#pragma once

#include <string>

/// Converts the file `name` into the file of OutputName(name), which is replaced in one
/// step only once the whole text is written; on any failure it stays as it was. Raises
/// EFOpenError, EReadError, EStringListError, EFCreateError, EWriteError; exhausted
/// memory throws std::bad_alloc.
void ConvertFile(const std::string& name);
