// The failure report: what a run error leaves on standard output.
#pragma once

#include <string_view>

#include "runtime/errors.h"

/// The report's text: "Exception CLASS in Modul MODULE bei ADDRESS.", a lone LF, then the
/// message and a "." unless it ends in one. ADDRESS is `address` less the image's load
/// address as eight uppercase hex digits. At most 1,023 bytes, held in fixed storage
/// (valid until the next call): it takes no heap memory.
std::string_view FormatFailureReport(const Exception& error, const void* address);

/// Writes the report and CR LF to standard output. Takes no heap memory.
void WriteFailureReport(const Exception& error, const void* address);
