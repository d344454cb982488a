// A line that the whole-line loop leaves, converted by the edits one after the other, in
// place in the output buffer: a kernel's own file (kernels.h). README.md beside this file
// gives the measure that it is.
#include <cstring>
#include <utility>

#include "convert/byte_blocks.h"
#include "convert/edit_chain.h"
#include "convert/literal_tests.h"

// While no step holds anything at a line start, the steps one after the other give what
// each edit applied to the whole line, in turn, gives: the filter's on the input line,
// which ends there; the clean-up's on the rest of the output line, which holds nothing
// that an occurrence could begin with (no step holds anything), with the first
// occurrences replaced so far. Only where a clean-up step would hold a partial occurrence
// at the line's end does the output line's end matter: the line is taken where the next
// line with a byte begins an output line, and otherwise left to the chain.

namespace RTFLINES_KERNEL_NAMESPACE {
namespace {

namespace blocks = byte_blocks::RTFLINES_KERNEL;

constexpr bool ReplacementsNoLonger() {
  for (const Rule& rule : kRules) {
    if (rule.replacement.size() > rule.literal.size()) return false;
  }
  return true;
}
static_assert(ReplacementsNoLonger(), "each edit shortens the line or keeps its length, in place");

// Where rule kRule's literal first stands whole in text[from, size), or `size`. Reads up
// to a block and 16 bytes past it.
template <std::size_t kRule>
RTFLINES_KERNEL_TARGET std::size_t Find(const char* text, std::size_t from, std::size_t size) {
  using namespace blocks;
  constexpr std::size_t kSize = kRules[kRule].literal.size();
  if (size - from < kSize) return size;
  const std::size_t last = size - kSize;  // the last place it could begin
  for (std::size_t pos = from; pos <= last; pos += kBlock) {
    for (Mask begins = Marks(Is(Load(text + pos), '\\') &
                             Is(Load(text + pos + 1), kRules[kRule].literal[1])) &
                       FirstBytes(last + 1 - pos);
         begins != 0; begins &= begins - 1) {
      const std::size_t at = pos + FirstSet(begins);
      if (StandsWhole(text + at, kWords[kRule])) return at;
    }
  }
  return size;
}

// memmove of `count` bytes from `from` to `to`, both within the text: a few bytes with
// two loads before two stores, which any overlap allows, the rest by the library.
inline void Move(char* to, const char* from, std::size_t count) {
  if (count >= 8 && count <= 16) {
    const auto head = byte_blocks::LoadAs<std::uint64_t>(from);
    const auto tail = byte_blocks::LoadAs<std::uint64_t>(from + count - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4 && count < 8) {
    const auto head = byte_blocks::LoadAs<std::uint32_t>(from);
    const auto tail = byte_blocks::LoadAs<std::uint32_t>(from + count - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count < 4) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  } else {
    std::memmove(to, from, count);
  }
}

// Whether the bytes at `at` are `piece`: a few bytes, compared where they stand.
inline bool Agrees(const char* at, std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (at[i] != piece[i]) return false;
  }
  return true;
}

// Rule kRule applied to text[0, size) in place; returns the new size. A removal of every
// occurrence goes as a stack would: each byte goes on top, and where the top ends in the
// literal, it comes off, so that an occurrence that a removal forms goes too; here from
// removal to removal.
template <std::size_t kRule>
RTFLINES_KERNEL_TARGET std::size_t Apply(char* text, std::size_t size, std::uint32_t& done) {
  constexpr std::string_view kLiteral = kRules[kRule].literal;
  constexpr std::uint32_t kBit = std::uint32_t{1} << kRule;
  if ((done & kBit) != 0) return size;
  const std::size_t first = Find<kRule>(text, 0, size);
  if (first == size) return size;
  if constexpr (kRules[kRule].deletes_all()) {
    static_assert(rules::CountOf(kLiteral, '\\') == 1 && kLiteral[0] == '\\',
                  "an occurrence begins at the only backslash of its literal");
    constexpr std::size_t kSize = kLiteral.size();
    std::size_t top = first;  // the stack is text[0, top), the bytes not yet on it text[i, size)
    std::size_t i = first + kSize;
    for (;;) {
      // An occurrence formed by the last removal: the stack's last backslash within its
      // last kSize - 1 bytes begins the literal, and the bytes to come complete it. Only
      // that one can: the literal holds no other backslash.
      std::size_t slash = top;
      for (std::size_t back = 1; back < kSize && back <= top; ++back) {
        if (text[top - back] == '\\') {
          slash = top - back;
          break;
        }
      }
      if (slash < top) {
        const std::size_t held = top - slash;
        const std::size_t rest = kSize - held;
        if (rest <= size - i && Agrees(text + slash, kLiteral.substr(0, held)) &&
            Agrees(text + i, kLiteral.substr(held))) {
          top = slash;
          i += rest;
          continue;
        }
      }
      // Else the next removal is of the next occurrence that stands whole in the bytes to
      // come, and those before it go on as they are.
      const std::size_t next = Find<kRule>(text, i, size);
      Move(text + top, text + i, next - i);
      top += next - i;
      if (next == size) return top;
      i = next + kSize;
    }
  } else {
    constexpr std::string_view kReplacement = kRules[kRule].replacement;
    std::memcpy(text + first, kReplacement.data(), kReplacement.size());
    std::memmove(text + first + kReplacement.size(), text + first + kLiteral.size(),
                 size - first - kLiteral.size());
    done |= kBit;
    return size - kLiteral.size() + kReplacement.size();
  }
}

template <std::size_t... kRule>
RTFLINES_KERNEL_TARGET std::size_t ApplyFilter(char* text, std::size_t size,
                                               std::index_sequence<kRule...>) {
  std::uint32_t done = 0;  // the filter's first occurrences, in this line alone
  ((size = Apply<kRule>(text, size, done)), ...);
  return size;
}

// The clean-up's rules from kInputLineRules on, each applied in turn; `held` is set where
// a step would hold a partial occurrence at the end.
template <std::size_t... kIndex>
RTFLINES_KERNEL_TARGET std::size_t ApplyCleanUp(char* text, std::size_t size, std::uint32_t& done,
                                                bool& held, std::index_sequence<kIndex...>) {
  ((size = Apply<kInputLineRules + kIndex>(text, size, done),
    held = held || ((done >> (kInputLineRules + kIndex) & 1) == 0 &&
                    HeldBefore(text + size, kInputLineRules + kIndex, size) != 0)),
   ...);
  return size;
}

// Whether the next line with a byte that the filter leaves, from data[0, size) on, begins
// an output line: its first such byte is a backslash. The filter goes over it in
// `scratch`, which has room for `room` bytes and 48 past them; false also where that
// line does not end within the data or does not fit.
RTFLINES_KERNEL_TARGET bool NextBeginsOutputLine(const char* data, std::size_t size, char* scratch,
                                                 std::size_t room) {
  std::size_t at = 0;
  for (;;) {
    while (at < size && (data[at] == '\r' || data[at] == '\n')) ++at;
    if (at == size || data[at] != '\\') return false;
    if (BeginsOutputLine(data + at, size - at)) return true;
    const std::size_t length = LineEnd(data + at, size - at);
    if (length == size - at || length > room) return false;
    std::memcpy(scratch, data + at, length);
    const std::size_t kept =
        ApplyFilter(scratch, length, std::make_index_sequence<kInputLineRules>());
    if (kept != 0) return scratch[0] == '\\';
    at += length;  // an emptied line is dropped
  }
}

}  // namespace

RTFLINES_KERNEL_TARGET std::size_t EditChain::TakeLineByPasses(const char* data, std::size_t size) {
  if (failed_ || !line_fresh_ || busy_ != 0) return 0;
  // The line goes into the output buffer's room, two bytes in for the line end above;
  // the searches read up to 48 bytes past it, within the bytes past the room.
  static_assert(blocks::kBlock + 16 <= 2 * OutputBuffer::kShortRun, "the searches' reads");
  const std::size_t half = output_.capacity() / 2;
  if (half <= 2) return 0;
  const std::size_t longest = half - 2;
  const std::size_t length = LineEnd(data, std::min(size, longest + 1));
  if (length == 0 || length > longest || length == size) return 0;
  std::size_t next = length + 1;  // the next line's start
  if (data[length] == '\r') {
    if (next == size) return 0;
    if (data[next] == '\n') ++next;
  }
  if (static_cast<std::size_t>(output_.limit() - output_.end()) < length + 2) output_.Flush();
  char* const out = output_.end();
  char* const text = out + 2;
  std::memcpy(text, data, length);
  std::size_t kept = ApplyFilter(text, length, std::make_index_sequence<kInputLineRules>());
  // An emptied line is dropped, as an empty one.
  if (kept == 0) return next;
  std::uint32_t done = done_;
  std::size_t line_end_above = 0;
  if (text[0] == '\\') {
    // The line begins an output line.
    if (has_output_line_) {
      out[0] = '\r';
      out[1] = '\n';
      line_end_above = 2;
    }
    done = 0;
  } else if (!has_output_line_) {
    return 0;  // the chain fails it
  }
  bool held = false;
  kept = ApplyCleanUp(text, kept, done, held,
                      std::make_index_sequence<kRuleCount - kInputLineRules>());
  // What a step holds goes out unchanged only where the output line ends here. The next
  // line is filtered in the room past this one.
  if (held && !NextBeginsOutputLine(data + next, size - next, text + length,
                                    static_cast<std::size_t>(output_.limit() - (text + length)))) {
    return 0;
  }
  if (line_end_above == 0) std::memmove(out, text, kept);
  output_.SetEnd(out + line_end_above + kept);
  done_ = done;
  has_output_line_ = true;
  return next;
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
