/*
 * Walks a stretch of bytes block by block up to its first CR or LF and records the literals that
 * begin on the way. ScanLine finds the backslashes as bit masks, and Record asks LiteralAt about
 * each one. Positions count from `data` and are visited in rising order, so Note keeps the first
 * of each literal, while the optional list receives them all in order.
 */
#include "convert/literals.h"

#include <cstring>

#include "convert/byte_blocks.h"

namespace {

bool Begins(const char* at, std::size_t available, Literal literal) {
  std::string_view text = kLiteralText[literal];
  return available >= text.size() && std::memcmp(at, text.data(), text.size()) == 0;
}

void Record(const char* data, std::size_t at, std::size_t bound, Occurrences& occurrences,
            OccurrenceList* list) {
  Literal literal = LiteralAt(data + at, bound - at);
  if (literal == kLiteralCount) return;
  occurrences.Note(literal, at);
  if (list != nullptr) list->Add(literal, at);
}

}  // namespace

// Judged by the byte after the backslash first: most backslashes begin none.
Literal LiteralAt(const char* at, std::size_t available) {
  // The shortest literals, such as "\i0 ", have 4 bytes, so fewer can hold none, and at[1] is
  // readable below.
  if (available < 4 || at[0] != '\\') return kLiteralCount;
  switch (at[1]) {
    case 'i':
      if (Begins(at, available, kItalicOff)) return kItalicOff;
      if (Begins(at, available, kItalicOn)) return kItalicOn;
      break;
    case 'u':
      if (Begins(at, available, kUnderlineOffParagraph)) return kUnderlineOffParagraph;
      break;
    case 'p':
      if (Begins(at, available, kParagraph)) return kParagraph;
      break;
    case 'f':
      if (Begins(at, available, kFontSize24)) return kFontSize24;
      if (Begins(at, available, kFontOneBoldOff)) return kFontOneBoldOff;
      break;
    case 'l':
      if (Begins(at, available, kIndentsUnderlineOn)) return kIndentsUnderlineOn;
      break;
    default:
      break;
  }
  return kLiteralCount;
}

std::size_t ScanLine(const char* data, std::size_t from, std::size_t to, std::size_t bound,
                     Occurrences& occurrences, OccurrenceList* list) {
  using namespace byte_blocks;
  for (std::size_t pos = from; pos < to; pos += kBlock) {
    // Loads towards `bound`, not `to`: a literal may begin before `to` and end past it, and
    // `inside` limits only where it begins.
    const Block block = LoadUpTo(data + pos, bound - pos);
    const Mask inside = FirstBytes(to - pos);
    const Mask ends = (Equal(block, '\r') | Equal(block, '\n')) & inside;
    const Mask slashes = Below(Equal(block, '\\') & inside, ends);
    for (Mask rest = slashes; rest != 0; rest &= rest - 1) {
      Record(data, pos + FirstSet(rest), bound, occurrences, list);
    }
    if (ends != 0) return pos + FirstSet(ends);
  }
  return to;
}
