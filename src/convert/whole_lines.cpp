// The whole-line loop of a kernel (kernels.h): whole body lines converted in one loop,
// its state in locals, while no step of the chain holds anything. README.md beside this
// file gives its pseudo-code and the measure that it is.
#include <cstring>

#include "convert/byte_blocks.h"
#include "convert/edit_chain.h"
#include "convert/literal_tests.h"

// While every step is idle, each step would pass a byte that no backslash before it in
// the line could make part of an occurrence, so only the backslashes and the line ends
// are looked at. At a backslash every rule whose literal could begin there is compared
// at once; the outcomes the loop settles itself, each as the steps one after the other
// would treat it:
// - the literal parts at a byte that is no backslash and no line end: an every-occurrence
//   step drops what it took up; a first-occurrence step keeps at most a partial one that
//   begins at a later backslash, which is judged there afresh;
// - it parts at a backslash: a first-occurrence step goes on there as if afresh; an
//   every-occurrence step keeps the partial one below the next (`stacked`), which
//   matters only where a removal follows;
// - a literal stands whole: the steps before its rule pass it unchanged
//   (kStepsPassedUnchanged), those after it see its replacement; a partial occurrence
//   that a later step holds across it (`pending`) is followed through the replacement;
// - a partial occurrence reaches the line end: the filter's are given back there; the
//   clean-up's only while the next line begins an output line.
// Anything else leaves the line, from its start, to the chain.

namespace RTFLINES_KERNEL_NAMESPACE {
namespace {

namespace blocks = byte_blocks::RTFLINES_KERNEL;

// Sixty-four bytes at a time: two blocks.
using Mask64 = std::uint64_t;
constexpr std::size_t kStep = 64;
static_assert(2 * blocks::kBlock == kStep, "a step is two blocks");
static_assert(kStep <= kReadSlack, "a step's blocks lie within what may be read");

// Bit i: byte i at `at` is a backslash, a CR or an LF; only the first `count` bytes.
RTFLINES_KERNEL_TARGET inline Mask64 Events(const char* at, std::size_t count) {
  using namespace blocks;
  const Mask64 low = EqualAny<'\\', '\r', '\n'>(Load(at));
  const Mask64 high = EqualAny<'\\', '\r', '\n'>(Load(at + kBlock));
  const Mask64 events = low | high << 32;
  return count >= kStep ? events : events & ((Mask64{1} << count) - 1);
}

// Copies data[0, size) to `out` in steps of 64 bytes: up to 63 bytes past both are
// read and written.
inline void CopyRun(char*& out, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; i += kStep) std::memcpy(out + i, data + i, kStep);
  out += size;
}

// Whether a literal of the filter stands whole at `at`: the line's first byte that gets
// through is not known before the removal.
inline bool FilterLiteralAt(const char* at) {
  bool whole = false;
  for (std::size_t r = 0; r < kInputLineRules; ++r) whole |= StandsWhole(at, kWords[r]);
  return whole;
}

// The replacements hold no backslash, so a partial occurrence that a later step holds
// across a literal parts at the replacement's first byte.
constexpr bool ReplacementsWithoutBackslash() {
  for (const Rule& rule : kRules) {
    if (rule.replacement.find('\\') != std::string_view::npos) return false;
  }
  return true;
}
static_assert(ReplacementsWithoutBackslash(), "a replacement begins no occurrence");

// The longest partial occurrence of rule q's literal that ends right before `at`, within
// the `within` bytes before it.
inline std::size_t HeldBefore(const char* at, std::size_t q, std::size_t within) {
  const std::string_view literal = kRules[q].literal;
  for (std::size_t length = std::min(literal.size() - 1, within); length > 0; --length) {
    if (std::memcmp(at - length, literal.data(), length) == 0) return length;
  }
  return 0;
}

constexpr std::uint32_t kFirstOccurrenceSteps =
    ((std::uint32_t{1} << kRuleCount) - 1) & ~kEveryOccurrenceSteps;

}  // namespace

RTFLINES_KERNEL_TARGET std::size_t EditChain::TakeWholeLines(const char* data, std::size_t size) {
  if (busy_ != 0 || failed_ || !line_fresh_) return 0;
  // A line's output is no longer than its bytes and a line end; a run's copy writes up to
  // 63 bytes past it, and the buffer has 2 * kShortRun bytes past its room.
  static_assert(kStep - 1 <= 2 * OutputBuffer::kShortRun - 2, "a copy's overrun fits past the room");
  const std::size_t flush_below = std::min<std::size_t>(16384, output_.capacity() / 2);
  std::size_t taken = 0;  // the lines converted and written back
  while (taken < size) {
    if (static_cast<std::size_t>(output_.limit() - output_.end()) < flush_below) output_.Flush();
    char* out = output_.end();
    const std::size_t longest =
        static_cast<std::size_t>(output_.limit() - out) + 2 * OutputBuffer::kShortRun - (kStep - 1) - 2;
    std::uint32_t done = done_;
    const std::size_t line = taken;
    const char first = data[line];
    if (first == '\r' || first == '\n') {
      // An empty line: no entry of the filtered list.
      std::size_t next = line + 1;
      if (first == '\r') {
        if (next >= size) break;
        if (data[next] == '\n') ++next;
      }
      taken = next;
      continue;
    }
    if (first != '\\') {
      // The line joins the one above; before the first output line, the chain fails it.
      if (!has_output_line_) break;
    } else {
      if (FilterLiteralAt(data + line)) break;
      // The backslash gets through the filter: the line begins an output line.
      if (has_output_line_) {
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
      }
      done = 0;
    }
    std::size_t run = line;  // data[run, at) goes out unchanged
    std::size_t pos = line;  // the step's start
    Mask64 events = Events(data + pos, size - pos);
    std::uint32_t stacked = 0;  // every-occurrence steps holding a partial one below the top
    std::uint32_t pending = 0;  // first-occurrence steps holding one across a backslash
    std::size_t pending_to[kRuleCount];  // where the furthest of them parts
    bool cleanup_open = false;           // a clean-up step holds bytes at the line end
    std::size_t at;
    for (;;) {
      while (events == 0) {
        pos += kStep;
        if (pos >= size) return taken;
        events = Events(data + pos, size - pos);
      }
      at = pos + static_cast<std::size_t>(__builtin_ctzll(events));
      events &= events - 1;
      if (data[at] != '\\') break;
      const unsigned char second = static_cast<unsigned char>(data[at + 1]);
      const std::uint32_t candidates = kAfterBackslash[second] & ~done;
      if (candidates == 0) {
        stacked = 0;
        continue;
      }
      if ((candidates & kSlowAfterBackslash) != 0) {
        if (second == '\\') {
          stacked = kEveryOccurrenceSteps;
        } else {
          cleanup_open = true;
        }
        continue;
      }
      std::uint32_t parted_at_backslash = 0;
      std::size_t rule = kRuleCount;
      for (std::uint32_t left = candidates; left != 0; left &= left - 1) {
        const std::size_t r = static_cast<std::size_t>(__builtin_ctz(left));
        const std::uint32_t bit = std::uint32_t{1} << r;
        const std::size_t agreeing = Agreeing(data + at, kWords[r]);
        if (agreeing == kWords[r].size) {
          rule = r;
          break;
        }
        const char parting = data[at + agreeing];
        if ((bit & kFirstOccurrenceSteps) != 0 &&
            (agreeing > kFirstInnerBackslash[r] || parting == '\\')) {
          // It holds bytes up to a later backslash.
          if ((pending & bit) == 0 || pending_to[r] < at + agreeing) pending_to[r] = at + agreeing;
          pending |= bit;
        }
        if (parting == '\r' || parting == '\n') {
          if (r >= kInputLineRules) cleanup_open = true;
        } else if (parting == '\\') {
          parted_at_backslash |= bit & kEveryOccurrenceSteps;
        }
      }
      if (rule == kRuleCount) {
        stacked = parted_at_backslash;
        continue;
      }
      // A whole occurrence of `rule`.
      const std::uint32_t bit = std::uint32_t{1} << rule;
      const std::uint32_t before = bit - 1;
      const std::size_t end = at + kWords[rule].size;
      if ((kStepsPassedUnchanged[rule] & before) != before) return taken;
      // A step at or after it holding a partial occurrence below: the removal may form one.
      if ((stacked & ~before) != 0) return taken;
      for (std::uint32_t left = pending & ~done & ~before & ~bit; left != 0; left &= left - 1) {
        const std::size_t q = static_cast<std::size_t>(__builtin_ctz(left));
        if (pending_to[q] < at) continue;
        // Step q holds a partial occurrence with no backslash but its first, and sees the
        // replacement next, then the bytes after the literal: it must part there at a
        // byte that is no backslash.
        const std::size_t held = HeldBefore(data + at, q, at - run);
        if (held == 0 || held > kFirstInnerBackslash[q]) return taken;
        const std::string_view rest = kRules[q].literal.substr(held);
        const std::string_view replacement = kRules[rule].replacement;
        std::size_t i = 0;
        while (i < replacement.size() && i < rest.size() && rest[i] == replacement[i]) ++i;
        if (i == rest.size()) return taken;
        if (i < replacement.size()) continue;
        std::size_t j = 0;
        while (i + j < rest.size() && data[end + j] == rest[i + j] && data[end + j] != '\\') ++j;
        const char parting = data[end + j];
        if (i + j == rest.size() || parting == '\\') return taken;
        if (parting == '\r' || parting == '\n') cleanup_open = true;
      }
      pending &= before;
      if (at - line > longest) return taken;
      CopyRun(out, data + run, at - run);
      if (!kRules[rule].deletes_all()) {
        const std::string_view replacement = kRules[rule].replacement;
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
        done |= bit;
      }
      stacked = 0;
      run = end;
      if (end - pos < kStep) {
        events &= ~Mask64{0} << (end - pos);
      } else {
        pos = end;
        if (pos >= size) return taken;
        events = Events(data + pos, size - pos);
      }
    }
    // The line end at `at`.
    if (at - line > longest) return taken;
    CopyRun(out, data + run, at - run);
    std::size_t next = at + 1;
    if (data[at] == '\r') {
      if (next >= size) return taken;
      if (data[next] == '\n') ++next;
    }
    if (cleanup_open) {
      // What a clean-up step holds goes out unchanged where the next line begins an
      // output line: a backslash that no rule of the filter can take.
      if (next + 1 >= size || data[next] != '\\' ||
          (kAfterBackslash[static_cast<unsigned char>(data[next + 1])] &
           (kFilterSteps | kSlowAfterBackslash)) != 0) {
        return taken;
      }
    }
    if (out > output_.limit()) return taken;
    output_.SetEnd(out);
    done_ = done;
    has_output_line_ = true;
    taken = next;
  }
  return taken;
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
