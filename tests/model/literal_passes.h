// The conversion passes done literally, step by step as the tool's rules word them: two
// index-checked line lists, naive searches that start again at the first byte, list
// deletes. Slow on purpose and sharing nothing with the tool's own converter, so that it
// can judge it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

/// What a conversion gives: the output bytes, or the run error that ended it.
struct Outcome {
  std::string error;  // "ClassName: message"; empty when the conversion succeeded
  std::string text;   // the output file's bytes; empty after an error
};

bool operator==(const Outcome& a, const Outcome& b);
void PrintTo(const Outcome& outcome, std::ostream* out);

/// `bytes` with every byte outside printable ASCII written as \xNN, for messages.
std::string Escaped(std::string_view bytes);

/// The literal passes over the file content `file`.
Outcome LiteralPasses(std::string_view file);

/// The tool's converter over the same content, its run error caught; with input and
/// output buffers of the given sizes, or of the tool's own where a size is 0.
Outcome ToolPasses(std::string_view file, std::size_t input_buffer = 0,
                   std::size_t output_buffer = 0);
