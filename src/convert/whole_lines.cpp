// The whole-line loop of a kernel (kernels.h): whole body lines converted in one loop,
// its state in locals, while no step of the chain holds anything. README.md beside this
// file gives its pseudo-code and the measure that it is.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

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
//   matters only where a removal follows: the byte after the removed literal drops it
//   where it continues none of the steps' literals; a backslash before a backslash is
//   held so by every step;
// - a literal stands whole: the steps before its rule pass it unchanged
//   (kStepsPassedUnchanged), those after it see its replacement; a partial occurrence
//   that a later step holds across it (`pending`) is followed through the replacement;
// - a partial occurrence reaches the line end: the filter's are given back there; the
//   clean-up's only while the next line with a byte begins an output line or its first
//   byte parts them.
// Anything else leaves the line, from its start, to the edits in turn or the chain.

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

// The events of the step at `at`, none past `end`. Apart from the loop, whose state it
// leaves in registers.
RTFLINES_KERNEL_TARGET __attribute__((noinline)) Mask64 EventsFrom(const char* at,
                                                                   const char* end) {
  return at < end ? Events(at, static_cast<std::size_t>(end - at)) : 0;
}

// Copies data[0, size) to `out` a block at a time: up to 31 bytes past both are read and
// written.
RTFLINES_KERNEL_TARGET inline char* CopyRun(char* out, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; i += blocks::kBlock) blocks::CopyBlock(out + i, data + i);
  return out + size;
}

// The size of the literal of the filter that stands whole at `at`, or 0.
inline std::size_t FilterLiteralAt(const char* at) {
  for (std::size_t r = 0; r < kInputLineRules; ++r) {
    if (StandsWhole(at, kWords[r])) return kWords[r].size;
  }
  return 0;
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

// The literals' second bytes, as the bounds of one range.
constexpr unsigned char kSecondLow = [] {
  unsigned char low = 0xFF;
  for (const Rule& rule : kRules) low = std::min(low, static_cast<unsigned char>(rule.literal[1]));
  return low;
}();
constexpr unsigned char kSecondHigh = [] {
  unsigned char high = 0;
  for (const Rule& rule : kRules)
    high = std::max(high, static_cast<unsigned char>(rule.literal[1]));
  return high;
}();

// Yes for byte i: the byte after it is a backslash, a line end, or lies between the
// literals' second bytes, so that a backslash at i could begin something a step keeps.
// The range holds more than those bytes: a backslash before another of them only ends
// the plain lines sooner, at one compare for all of the literals.
RTFLINES_KERNEL_TARGET inline blocks::Bytes MayContinueBackslash(blocks::Block next) {
  return blocks::InRange<kSecondLow, kSecondHigh>(next) | blocks::IsAny<'\\', '\r', '\n'>(next);
}

// The end of the longest stretch of whole lines at the front of data[0, size), data[0]
// a backslash, that each end in CR LF, are followed by a line that begins with a
// backslash, and hold no backslash that MayContinueBackslash: plain lines, which no step
// changes. Reads a block past `size`.
RTFLINES_KERNEL_TARGET std::size_t PlainLinesEnd(const char* data, std::size_t size) {
  using namespace blocks;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < size; pos += kBlock) {
    const Block block = Load(data + pos);
    const Block next = Load(data + pos + 1);  // each byte's successor
    const Bytes line_feeds = Is(block, '\n');
    const Mask in_range = FirstBytes(size - pos);
    const Mask unplain =
        Marks((Is(block, '\r') ^ Is(next, '\n')) | AndNot(line_feeds, Is(next, '\\')) |
              (Is(block, '\\') & MayContinueBackslash(next))) &
        in_range;
    const Mask ends = Below(Marks(line_feeds) & in_range, unplain);
    if (ends != 0) end = pos + LastSet(ends) + 1;
    if (unplain != 0) break;
  }
  return end;
}

// Four backslashes as a word, in either byte order.
constexpr std::uint32_t kFourBackslashes = 0x5C5C5C5C;

// CR LF and a backslash as the first three bytes of a word, the first byte lowest.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr std::uint32_t kCrLfSlash = kLittleEndian ? 0x5C0A0D : 0x0D0A5C00;
constexpr std::uint32_t kCrLfSlashMask = kLittleEndian ? 0xFFFFFF : 0xFFFFFF00;

// Where the first line from `at` on that holds a byte begins, or `stop`: CRs and LFs
// alone are empty lines (a CR last in the data ends one too; an LF that follows it in
// the next data is one more). A block at a time, apart from the loop.
RTFLINES_KERNEL_TARGET __attribute__((noinline)) const char* PastEmptyLines(const char* at,
                                                                            const char* stop) {
  using namespace blocks;
  for (const char* pos = at; pos < stop; pos += kBlock) {
    const Mask other =
        ~EqualAny<'\r', '\n'>(Load(pos)) & FirstBytes(static_cast<std::size_t>(stop - pos));
    if (other != 0) return pos + FirstSet(other);
  }
  return stop;
}

// Whether every partial occurrence that a clean-up step holds at a line end, at `at`,
// within the `within` bytes before it, parts at `first`, the first byte of the line that
// joins it: none holds a backslash but its first, and `first` continues none. The
// first-occurrence steps of `done` pass everything.
inline bool PartedByContinuation(const char* at, std::size_t within, std::uint32_t done,
                                 char first) {
  for (std::size_t q = kInputLineRules; q < kRuleCount; ++q) {
    if ((done >> q & 1) != 0) continue;
    const std::size_t held = HeldBefore(at, q, within);
    if (held > kFirstInnerBackslash[q] || (held > 0 && kRules[q].literal[held] == first)) return false;
  }
  return true;
}

// For the branches the loop takes at most once a line or on leaving it: laid out and
// given registers for the other way.
inline __attribute__((always_inline)) bool Rarely(bool condition) {
  return __builtin_expect(condition, 0);
}

// visit(std::integral_constant<std::size_t, r>{}) for r = 0, 1, ... up to the first
// that gives true.
template <typename Visit, std::size_t... kRule>
inline __attribute__((always_inline)) void EachRuleUntil(const Visit& visit,
                                                         std::index_sequence<kRule...>) {
  (visit(std::integral_constant<std::size_t, kRule>{}) || ...);
}

// A backslash, a CR or an LF: the bytes that end the loop's runs between events.
constexpr std::array<bool, 256> kEventByte = [] {
  std::array<bool, 256> table{};
  for (unsigned char byte : {'\\', '\r', '\n'}) table[byte] = true;
  return table;
}();

constexpr std::uint32_t kFirstOccurrenceSteps =
    ((std::uint32_t{1} << kRuleCount) - 1) & ~kEveryOccurrenceSteps;

// `stacked` after a backslash before a backslash: every step holds the first one below.
// The rules' bits stand apart from their own, so that a partial occurrence on it is no
// nesting.
constexpr std::uint32_t kHoldsABackslash = kEveryOccurrenceSteps << 8 | kSlowAfterBackslash;
static_assert(kRuleCount <= 8 && (kEveryOccurrenceSteps << 8) < kSlowAfterBackslash,
              "the bits apart from the rules' own");

// Bit r for each byte that stands in the literal of every-occurrence rule r after its
// backslash: only such a byte right after a removal can continue a partial occurrence
// that rule's step holds below. A backslash keeps it below, and at a line end it is
// given back or held on: every such rule's bit too.
constexpr std::array<std::uint32_t, 256> kContinuesBelow = [] {
  std::array<std::uint32_t, 256> table{};
  for (unsigned char byte : {'\\', '\r', '\n'}) table[byte] = kEveryOccurrenceSteps;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    if (!kRules[r].deletes_all()) continue;
    for (char byte : kRules[r].literal.substr(1)) table[static_cast<unsigned char>(byte)] |= std::uint32_t{1} << r;
  }
  return table;
}();

}  // namespace

RTFLINES_KERNEL_TARGET std::size_t EditChain::TakeWholeLines(const char* data, std::size_t size) {
  if (failed_ || !line_fresh_ || size < 2) return 0;
  if (busy_ != 0) {
    // Only clean-up steps may hold bytes at a line start, and they give them back where
    // the line begins an output line: at a backslash that no rule of the filter takes.
    if ((busy_ & kFilterSteps) != 0 || data[0] != '\\' || !BeginsOutputLine(data, size)) return 0;
    SettleOutputSteps();
    if (busy_ != 0 || failed_) return 0;
  }
  // A copy writes up to a block less a byte past its run, and a replacement of up to 16
  // bytes follows; the buffer has 2 * kShortRun bytes past its room. A line goes out as a
  // whole only while it fits in the room.
  constexpr std::size_t kOverrun = blocks::kBlock - 1 + 16;
  static_assert(kOverrun <= 2 * OutputBuffer::kShortRun, "a copy's overrun fits past the room");
  const std::size_t flush_below = std::min<std::size_t>(16384, output_.capacity() / 2);
  char* const limit = output_.limit();
  char* const flush_at = limit - flush_below;
  char* const copy_limit = limit + 2 * OutputBuffer::kShortRun - kOverrun;
  char* out = output_.end();
  std::uint32_t undone = ~done_;  // the first occurrences not replaced yet
  bool has_line = has_output_line_;
  const char* const stop = data + size;
  // What is written back at the end: the lines up to `taken`, their output the bytes up
  // to out_taken and then the data's from run_taken to end_taken.
  const char* taken = data;
  char* out_taken = out;
  const char* run_taken = data;
  const char* end_taken = data;
  std::uint32_t done_taken = done_;
  bool has_line_taken = has_line;
  int plain_misses = 0;  // tries in a row that found no plain line
  int plain_wait = 0;    // line starts until the next try
  const char* line = data;  // the line's start
  for (;;) {
    // A line start after a line end that was cut: empty lines are skipped; the first
    // byte decides the join.
  line_start:
    for (;;) {
      if (line >= stop) goto finish;
      const char first = *line;
      if (first == '\n') {
        ++line;
      } else if (first == '\r') {
        if (line + 1 >= stop) goto finish;
        line += line[1] == '\n' ? 2 : 1;
      } else {
        break;
      }
      if (Rarely(*line == '\r' || *line == '\n')) {
        line = PastEmptyLines(line, stop);  // more of them, a block at a time
      }
      taken = run_taken = end_taken = line;
    }
    if (*line != '\\') {
      // The line joins the one above; before the first output line, the chain fails it.
      if (!has_line) goto finish;
    } else {
      // The backslash gets through the filter, unless a filter literal stands whole here
      // (seen at the backslash): the line begins an output line.
      if (has_line) {
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
      }
      has_line = true;
      undone = ~std::uint32_t{0};
    }
    const char* run = line;  // the bytes from `run` on go out unchanged
    // The output grows by at most two bytes for each byte taken (an LF alone becomes CR
    // LF), so no copy of a scan that ends before scan_end ends past copy_limit: the loop
    // ends there, and the line goes on after it. It ends three bytes before the data's
    // end too, so that the bytes after a line end are always there to look at.
    const std::ptrdiff_t room = copy_limit - out;
    const char* const scan_end = room <= 0 || stop - line <= 3
                                     ? line
                                     : line + std::min<std::ptrdiff_t>(stop - 3 - line, room / 2);
    const char* pos = line;  // the step's start
    Mask64 events = Events(pos, static_cast<std::size_t>(scan_end - pos));
    std::uint32_t stacked = 0;  // every-occurrence steps holding a partial one below the top
    std::uint32_t pending = 0;  // first-occurrence steps holding one up to a later backslash
    const char* pending_to[kRuleCount];  // where the furthest of them parts
    bool cleanup_open = false;           // a clean-up step holds bytes at the line end
    const auto skip_to = [&](const char* to) __attribute__((always_inline)) {
      if (static_cast<std::size_t>(to - pos) < kStep) {
        events &= ~Mask64{0} << (to - pos);
      } else {
        pos = to;
        events = EventsFrom(pos, scan_end);
      }
    };
    // Before a line end at `to` that is written back open: the run up to it goes out with
    // the output, which then begins there; false where it does not fit in the room.
    const auto flushed_up_to = [&](const char* to) __attribute__((always_inline)) {
      if (out + (to - run) > limit) return false;
      out = CopyRun(out, run, to - run);
      run = to;
      output_.SetEnd(out);
      output_.Flush();
      out = output_.end();
      return true;
    };
    const char* at;
    for (;;) {
      while (events == 0) {
        pos += kStep;
        if (Rarely(pos >= scan_end)) goto finish;
        events = Events(pos, static_cast<std::size_t>(scan_end - pos));
      }
      at = pos + __builtin_ctzll(events);
      events &= events - 1;
      if (*at != '\\') {
        // A line end. CR LF before a backslash stays in the run: that backslash begins
        // the next output line, unless a filter literal stands whole there, which is seen
        // there and ends the loop at that line's start.
        if ((byte_blocks::LoadAs<std::uint32_t>(at) & kCrLfSlashMask) == kCrLfSlash &&
            (!cleanup_open || BeginsOutputLine(at + 2, static_cast<std::size_t>(stop - at - 2)))) {
          if (Rarely(out + (at - run) > flush_at) && !flushed_up_to(at)) goto finish;
          taken = at + 2;
          out_taken = out;
          run_taken = run;
          end_taken = at;
          done_taken = ~undone;
          has_line_taken = true;
          undone = ~std::uint32_t{0};
          line = at + 2;
          stacked = 0;
          cleanup_open = false;
          // The LF is the next event.
          if (static_cast<std::size_t>(at + 1 - pos) < kStep) {
            events &= events - 1;
          } else {
            skip_to(line);
          }
          if (--plain_wait <= 0) {
            // Plain lines come in runs or hardly at all: after each miss the next try
            // waits longer.
            // As many as fit before the output is handed on.
            const std::size_t room = static_cast<std::size_t>(flush_at - (out + (at - run)));
            const std::size_t plain =
                PlainLinesEnd(line, std::min(static_cast<std::size_t>(stop - line), room));
            plain_misses = plain != 0 ? 0 : std::min(plain_misses + 1, 6);
            plain_wait = 1 << plain_misses;
            if (plain != 0) {
              line += plain;
              taken = line;
              end_taken = line - 2;
              done_taken = ~undone;
              skip_to(line);
            }
          }
          continue;
        }
        if (*at == '\r' && !cleanup_open && at[1] == '\n' &&
            at[2] != '\\' && at[2] != '\r' && at[2] != '\n') {
          // CR LF before a byte that joins the next line to this one: the line end is
          // cut, and the scan goes on in the same step.
          out = CopyRun(out, run, at - run);
          if (Rarely(out > flush_at)) {
            output_.SetEnd(out);
            output_.Flush();
            out = output_.end();
          }
          taken = run = run_taken = end_taken = line = at + 2;
          out_taken = out;
          done_taken = ~undone;
          has_line_taken = true;
          stacked = 0;
          if (static_cast<std::size_t>(at + 1 - pos) < kStep) {
            events &= events - 1;
          } else {
            skip_to(line);
          }
          continue;
        }
        if (Rarely(at[1] == '\\' && !cleanup_open)) {
          // A CR or an LF alone before a backslash: the line goes out with CR LF, and the
          // scan goes on in the same step, at the next line, as after CR LF.
          if (Rarely(out + (at - run) > flush_at) && !flushed_up_to(at)) goto finish;
          taken = line = at + 1;
          out_taken = out;
          run_taken = run;
          end_taken = at;
          done_taken = ~undone;
          has_line_taken = true;
          out = CopyRun(out, run, at - run);
          out[0] = '\r';
          out[1] = '\n';
          out += 2;
          run = at + 1;
          undone = ~std::uint32_t{0};
          stacked = 0;
          continue;
        }
        break;
      }
      const unsigned char second = static_cast<unsigned char>(at[1]);
      const std::uint32_t candidates = kAfterBackslash[second] & undone;
      if (candidates == 0) {
        stacked = 0;
        continue;
      }
      if ((candidates & kSlowAfterBackslash) != 0) {
        if (second == '\\') {
          // The first-occurrence steps hold this backslash too, which the mark says. A row
          // of four or more leaves the line to the edits in turn, which pass it at once.
          stacked = kHoldsABackslash;
          if (Rarely(byte_blocks::LoadAs<std::uint32_t>(at) == kFourBackslashes)) {
            goto finish;
          }
        } else {
          cleanup_open = true;
        }
        continue;
      }
      // What every take ends with: the scan goes on at `next`. Past the scan's end it
      // finds no event there and ends at the step past it.
      const auto resume = [&](const char* next) __attribute__((always_inline)) {
        stacked = 0;
        run = next;
        // skip_to's common case in place: a call at every occurrence costs more.
        if (static_cast<std::size_t>(next - pos) < kStep) {
          events &= ~Mask64{0} << (next - pos);
        } else {
          skip_to(next);
        }
      };
      // A whole occurrence of `rule`, taken: false where the loop ends at it instead.
      const auto take = [&](auto rule_constant) __attribute__((always_inline)) -> bool {
        constexpr std::size_t rule = decltype(rule_constant)::value;
        constexpr std::uint32_t bit = std::uint32_t{1} << rule;
        constexpr std::uint32_t before = bit - 1;
        constexpr std::string_view replacement = kRules[rule].replacement;
        const char* const end = at + kWords[rule].size;
        // The filter's first removal at the line start leaves the join to the next byte.
        if (rule < kInputLineRules && at == line) return false;
        if ((kStepsPassedUnchanged[rule] & before) != before) return false;
        // A step at or after it holding a partial occurrence below: the removal brings it
        // the byte after the literal, which parts it where it continues none of them.
        constexpr std::uint32_t kBelow = ~before & kEveryOccurrenceSteps;
        if ((stacked & (kBelow | kBelow << 8)) != 0) {
          if (!replacement.empty()) return false;
          const unsigned char next = static_cast<unsigned char>(*end);
          if ((stacked & kSlowAfterBackslash) != 0) {
            // Every step holds the backslash before this one.
            if ((kAfterBackslash[next] & undone & ~((bit << 1) - 1)) != 0) return false;
          } else if ((kContinuesBelow[next] & stacked & ~before) != 0) {
            return false;  // it may form an occurrence: the edits in turn take the line
          }
        }
        // Most takes meet no partial occurrence held up to a later backslash.
        const std::uint32_t pending_after =
            Rarely(pending != 0) ? pending & undone & ~before & ~bit : 0;
        for (std::uint32_t left = pending_after; left != 0; left &= left - 1) {
          const std::size_t q = static_cast<std::size_t>(__builtin_ctz(left));
          if (pending_to[q] < at) continue;
          // Step q holds a partial occurrence with no backslash but its first, and sees the
          // replacement next, then the bytes after the literal: it must part there at a
          // byte that is no backslash.
          const std::size_t held = HeldBefore(at, q, static_cast<std::size_t>(at - run));
          if (held == 0 || held > kFirstInnerBackslash[q]) return false;
          const std::string_view rest = kRules[q].literal.substr(held);
          std::size_t i = 0;
          while (i < replacement.size() && i < rest.size() && rest[i] == replacement[i]) ++i;
          if (i == rest.size()) return false;
          if (i < replacement.size()) continue;
          std::size_t j = 0;
          while (i + j < rest.size() && end[j] == rest[i + j] && end[j] != '\\') ++j;
          const char parting = end[j];
          if (i + j == rest.size() || parting == '\\' || parting == '\r' || parting == '\n') {
            return false;
          }
        }
        pending &= before;
        out = CopyRun(out, run, at - run);
        if (!kRules[rule].deletes_all()) {
          std::memcpy(out, replacement.data(), replacement.size());
          out += replacement.size();
          undone &= ~bit;
        }
        resume(end);
        return true;
      };
      // Each candidate in the rules' order up to the first that stands whole, each built
      // with its literal's words, its steps' kinds and its edit as constants.
      std::uint32_t parted_at_backslash = 0;
      bool whole = false;
      bool taken_whole = false;
      const auto try_rule = [&](auto rule_constant) __attribute__((always_inline)) {
        constexpr std::size_t r = decltype(rule_constant)::value;
        constexpr std::uint32_t bit = std::uint32_t{1} << r;
        if ((candidates & bit) == 0) return false;
        const std::size_t agreeing = Agreeing(at, kWords[r]);
        if (agreeing == kWords[r].size) {
          whole = true;
          taken_whole = take(rule_constant);
          return true;
        }
        const char parting = at[agreeing];
        // Most part inside the literal's first piece at a byte that is no event: no
        // step keeps anything, and the one test says so.
        if (((bit & kFirstOccurrenceSteps) == 0 || agreeing <= kFirstInnerBackslash[r]) &&
            !kEventByte[static_cast<unsigned char>(parting)]) {
          return false;
        }
        if ((bit & kFirstOccurrenceSteps) != 0 &&
            (agreeing > kFirstInnerBackslash[r] || parting == '\\')) {
          // It holds bytes up to a later backslash.
          if ((pending & bit) == 0 || pending_to[r] < at + agreeing) pending_to[r] = at + agreeing;
          pending |= bit;
        }
        if (parting == '\r' || parting == '\n') {
          if (r >= kInputLineRules) cleanup_open = true;
        } else if (parting == '\\' && (bit & kEveryOccurrenceSteps) != 0) {
          parted_at_backslash |= bit;
        }
        return false;
      };
      EachRuleUntil(try_rule, std::make_index_sequence<kRuleCount>{});
      if (!whole) {
        // Partial occurrences stacked on partial ones: a nesting, which the edits in turn
        // or the chain's counts take.
        if ((stacked & parted_at_backslash) != 0) goto finish;
        stacked = parted_at_backslash;
        continue;
      }
      if (!taken_whole) {
        const std::size_t removed = at == line ? FilterLiteralAt(at) : 0;
        if (removed == 0) goto finish;
        // The filter removes the line's first bytes, and nothing of it has got through
        // yet: the line end above is still open, as it was written back, and the bytes
        // after the removal begin the line afresh.
        out = CopyRun(out_taken, run_taken, end_taken - run_taken);
        out_taken = out;
        run_taken = end_taken = line = at + removed;
        undone = ~done_taken;
        has_line = has_line_taken;
        goto line_start;
      }
    }
    // A line end at `at` that is cut: the line's bytes go out, and the next line is
    // judged by its first byte.
    out = CopyRun(out, run, at - run);
    const char* next = at + 1;
    if (*at == '\r') {
      if (next >= stop) goto finish;
      if (*next == '\n') ++next;
    }
    if (cleanup_open) {
      // What a clean-up step holds goes out unchanged where the next line with a byte
      // (empty lines add none) begins an output line: a backslash that no rule of the
      // filter can take; or where it joins the line, whose first byte parts every partial
      // occurrence held.
      if (next + 1 >= stop) goto finish;
      const char* first_at = next;
      char first = *next;
      if (first == '\r' || first == '\n') {
        first_at = PastEmptyLines(next, stop);
        if (first_at + 1 >= stop) goto finish;
        first = *first_at;
      }
      if (first == '\\') {
        if (!BeginsOutputLine(first_at, static_cast<std::size_t>(stop - first_at))) goto finish;
      } else if (!PartedByContinuation(at, static_cast<std::size_t>(at - run), ~undone, first)) {
        goto finish;
      }
    }
    if (out > limit - flush_below) {
      output_.SetEnd(out);
      output_.Flush();
      out = output_.end();
    }
    taken = run_taken = end_taken = line = next;
    out_taken = out;
    done_taken = ~undone;
    has_line_taken = has_line;
  }
finish:
  out = CopyRun(out_taken, run_taken, end_taken - run_taken);
  output_.SetEnd(out);
  done_ = done_taken;
  has_output_line_ = has_line_taken;
  return static_cast<std::size_t>(taken - data);
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
