// The edit chain of a kernel: its runs and the fast paths at a backslash (measures 3 to
// 5 of README.md beside this file), over the steps byte by byte of chain_steps.h.
#include "convert/edit_chain.h"

#include <algorithm>
#include <cstring>

#include "convert/byte_blocks.h"
#include "convert/chain_steps.h"
#include "convert/literal_tests.h"

namespace RTFLINES_KERNEL_NAMESPACE {
namespace {

namespace blocks = byte_blocks::RTFLINES_KERNEL;

// Whether no literal of an earlier rule begins rule r's literal: where the latter stands
// whole, the test at a backslash then always picks rule r.
constexpr std::array<bool, kRuleCount> FirstWhereItStands() {
  std::array<bool, kRuleCount> first{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    first[r] = true;
    for (std::size_t q = 0; q < r; ++q) {
      if (kRules[r].literal.substr(0, kRules[q].literal.size()) == kRules[q].literal)
        first[r] = false;
    }
  }
  return first;
}

constexpr std::array<bool, kRuleCount> kFirstWhereItStands = FirstWhereItStands();

// How many times `pattern` (1 to 16 bytes) stands at the front of data[0, size), one
// copy right after the other; reads up to a block past `size`.
RTFLINES_KERNEL_TARGET std::size_t Repetitions(const char* data, std::size_t size,
                                               std::string_view pattern) {
  using namespace blocks;
  const std::size_t period = pattern.size();
  if (size < period || std::memcmp(data, pattern.data(), period) != 0) return 0;
  // Past the first copy, each byte equals the one a period before it.
  std::size_t same = period;
  while (same < size) {
    const Block now = Load(data + same);
    const Block before = Load(data + same - period);
    if (size - same >= kBlock && AllSame(now, before)) {
      same += kBlock;
      continue;
    }
    const Mask differ = ~Same(now, before) & FirstBytes(size - same);
    if (differ != 0) {
      same += FirstSet(differ);
      break;
    }
    same += kBlock;
  }
  return std::min(same, size) / period;
}

}  // namespace

// A nesting as the first busy step sees it, the steps before it idle and passing what
// it repeats unchanged: the partial occurrence on top again and again stacks as many
// more of it; the rest of the literal again and again completes, and so removes, as
// many of them. Both are counts (measure 5).
template <std::size_t kStep>
RTFLINES_KERNEL_TARGET std::size_t EditChain::RepeatPartials(const char* data, std::size_t size) {
  if constexpr (kRules[kStep].deletes_all()) {
    constexpr std::string_view kText = kRules[kStep].literal;
    constexpr std::uint32_t kBefore = (std::uint32_t{1} << kStep) - 1;
    PartialStack& partials = steps_[kStep].partials;
    const std::uint8_t top = partials.top_length();
    if ((kPrefixPasses[kStep][top] & kBefore) == kBefore) {
      const std::size_t again = Repetitions(data, size, kText.substr(0, top));
      if (again > 0) {
        partials.Push(top, again);
        return again * top;
      }
    }
    if ((kRestPasses[kStep][top] & kBefore) != kBefore) return 0;
    const std::string_view rest = kText.substr(top);
    const std::size_t completed = std::min(Repetitions(data, size, rest), partials.top_count());
    if (completed == 0) return 0;
    partials.Pop(completed);
    if (partials.empty()) busy_ &= ~(std::uint32_t{1} << kStep);
    return completed * rest.size();
  }
  return 0;
}

template <std::size_t... kSteps>
std::size_t EditChain::RepeatPartials(std::size_t step, const char* data, std::size_t size,
                                      std::index_sequence<kSteps...>) {
  static constexpr std::size_t (EditChain::*kRepeats[])(
      const char*, std::size_t) = {&EditChain::RepeatPartials<kSteps>...};
  return (this->*kRepeats[step])(data, size);
}


// The one place where a line joins the one above or not: by the first byte of its
// content that gets through the filter.
bool EditChain::Join(char first, bool line_end_in_run) {
  line_fresh_ = false;
  if (first == '\\') {
    if (has_output_line_) EndOutputLine(line_end_in_run);
    has_output_line_ = true;
  } else if (!has_output_line_) {
    failed_ = true;
  }
  return failed_;
}

void EditChain::SettleOutputSteps() { SettleSteps<kInputLineRules, kRuleCount>(); }

void EditChain::EndOutputLine(bool line_end_in_run) {
  if ((busy_ & kOutputSteps) != 0) {
    SettleOutputSteps();
  } else {
    done_ &= ~kOutputSteps;
  }
  if (line_end_in_run) return;
  output_.Put('\r');
  output_.Put('\n');
}

inline __attribute__((always_inline)) void EditChain::PassThrough(const char* data,
                                                                  std::size_t size) {
  if (size == 0 || failed_) return;
  if (line_fresh_ && Join(data[0])) return;
  output_.Append(data, size);
}

// Measures 3 and 4: what the literals that the byte after the backslash picks make of it.
inline __attribute__((always_inline)) EditChain::AtBackslash EditChain::Classify(
    const char* at, std::size_t available, std::uint32_t candidates, std::size_t& rule) const {
  if (candidates == 0) return AtBackslash::kInert;
  if ((candidates & kSlowAfterBackslash) != 0) return AtBackslash::kSlow;
  constexpr std::uint32_t kAll = (std::uint64_t{1} << kRuleCount) - 1;
  for (; candidates != 0; candidates &= candidates - 1) {
    const std::size_t r = static_cast<std::size_t>(__builtin_ctz(candidates));
    const LiteralWords& words = kWords[r];
    const std::uint32_t bit = std::uint32_t{1} << r;
    const std::size_t agreeing = Agreeing(at, words);
    if (agreeing == words.size && words.size <= available) {
      rule = r;
      // A backslash that begins an input line begins a new output line, for which no
      // first occurrence is replaced yet.
      const bool done = (done_ & bit) != 0 && !(line_fresh_ && r >= kInputLineRules);
      if (kRules[r].deletes_all() || !done) {
        // The steps before it see the literal; those after it see what it becomes.
        const std::uint32_t before = bit - 1;
        return (kStepsPassedUnchanged[r] & before) == before ? AtBackslash::kTake
                                                             : AtBackslash::kSlow;
      }
      const std::uint32_t others = kAll & ~bit;
      return (kStepsPassedUnchanged[r] & others) == others ? AtBackslash::kPass
                                                           : AtBackslash::kSlow;
    }
    // The partial occurrence is dropped at the first byte that does not continue it,
    // unless the bytes end before, or a backslash comes first, which begins another, or
    // the line ends, past which the clean-up's occurrences go on.
    if (agreeing >= available || agreeing > kFirstInnerBackslash[r] || at[agreeing] == '\\' ||
        at[agreeing] == '\r' || at[agreeing] == '\n') {
      return AtBackslash::kSlow;
    }
  }
  return AtBackslash::kInert;
}

template <std::size_t kStep>
void EditChain::Take() {
  if constexpr (kStep >= kInputLineRules) {
    if (line_fresh_) Join('\\');
  }
  if constexpr (!kRules[kStep].deletes_all()) {
    done_ |= std::uint32_t{1} << kStep;
    for (char c : kRules[kStep].replacement) Put<kStep + 1>(c);
  }
}

template <std::size_t... kSteps>
void EditChain::Take(std::size_t rule, std::index_sequence<kSteps...>) {
  // A chain of tests, not a call through a table: the one taken is inlined (measure 4).
  ((rule == kSteps ? Take<kSteps>() : void()), ...);
}

RTFLINES_KERNEL_TARGET std::size_t EditChain::FeedSlowly(const char* data, std::size_t size) {
  constexpr std::uint32_t kEveryOccurrence = [] {
    std::uint32_t steps = 0;
    for (std::size_t r = 0; r < kRuleCount; ++r)
      steps |= std::uint32_t{kRules[r].deletes_all()} << r;
    return steps;
  }();
  std::size_t i = 0;
  while (i < size && busy_ != 0 && data[i] != '\r' && data[i] != '\n') {
    const std::size_t first_busy = static_cast<std::size_t>(__builtin_ctz(busy_));
    if ((kEveryOccurrence >> first_busy & 1) != 0 &&
        (first_busy < kInputLineRules || !line_fresh_)) {
      const std::size_t repeated =
          RepeatPartials(first_busy, data + i, size - i, std::make_index_sequence<kRuleCount>());
      if (repeated != 0) {
        i += repeated;
        continue;
      }
    }
    Put<0>(data[i++]);
  }
  return i;
}

// Bit i of a block: a backslash before the block's first line end. No byte between two
// of them is an event, and a removed literal holds no other backslash and no line end.
static RTFLINES_KERNEL_TARGET blocks::Mask SlashesInLine(const char* at) {
  using namespace blocks;
  const Block block = Load(at);
  return Below(Equal(block, '\\'), EqualAny<'\r', '\n'>(block));
}

// Dense occurrences of one literal: after one is removed with every step idle, the next
// one that follows in the line after bytes without a backslash goes the same way, and
// those bytes go out unchanged (measure 4). Returns where the last removal ended. Most
// calls remove nothing: that is seen here, the removals are RemoveInBlocks's.
template <std::size_t kRule>
RTFLINES_KERNEL_TARGET std::size_t EditChain::RemoveRepeatedly(const char* data, std::size_t size,
                                                               std::size_t from) {
  using namespace blocks;
  if constexpr (kRules[kRule].deletes_all() && kFirstWhereItStands[kRule]) {
    if (size - from < kBlock) return from;
    const Mask slashes = SlashesInLine(data + from);
    if (slashes == 0) return from;
    const std::size_t first = from + FirstSet(slashes);
    if (size - first < kWords[kRule].size || !StandsWhole(data + first, kWords[kRule])) {
      return from;
    }
    return RemoveInBlocks<kRule>(data, size, from);
  }
  return from;
}

// Bit i: rule kRule's literal stands whole at byte i of the block at `at`; reads the
// literal's size less one past the block.
template <std::size_t kRule, std::size_t... kKs>
static RTFLINES_KERNEL_TARGET blocks::Mask StandingAt(const char* at, std::index_sequence<kKs...>) {
  using namespace blocks;
  return Marks((Is(Load(at + kKs), kRules[kRule].literal[kKs]) & ...));
}

// RemoveRepeatedly's removals, where the first backslash of the block at `from` begins a
// whole occurrence: a block's occurrences are found at once, by one compare of the block
// for each byte of the literal, and the output's end stays in a register meanwhile.
template <std::size_t kRule>
RTFLINES_KERNEL_TARGET std::size_t EditChain::RemoveInBlocks(const char* data, std::size_t size,
                                                             std::size_t from) {
  using namespace blocks;
  constexpr std::size_t kSize = kRules[kRule].literal.size();
  static_assert(kBlock <= OutputBuffer::kShortRun, "a gap's block fits past the room");
  static_assert(kSize - 1 <= kReadSlack, "StandingAt reads within the slack");
  char* out = output_.end();
  char* const limit = output_.limit();
  while (size - from >= kBlock) {
    const std::size_t pos = from;
    const Mask slashes = SlashesInLine(data + pos);
    const Mask whole = StandingAt<kRule>(data + pos, std::make_index_sequence<kSize>()) &
                       FirstBytes(size - pos - kSize + 1);
    // Those before the first backslash that begins no whole occurrence.
    const Mask taken = Below(slashes, slashes & ~whole);
    for (Mask left = taken; left != 0; left &= left - 1) {
      const std::size_t slash = pos + FirstSet(left);
      const std::size_t gap = slash - from;
      if (kRule < kInputLineRules && (line_fresh_ || failed_)) {
        output_.SetEnd(out);
        PassThrough(data + from, gap);
        out = output_.end();
      } else if (gap <= kBlock && static_cast<std::size_t>(limit - out) >= gap) {
        // Past the join the line has gone out: the bytes go on as they stand.
        std::memcpy(out, data + from, kBlock);
        out += gap;
      } else {
        output_.SetEnd(out);
        output_.Append(data + from, gap);
        out = output_.end();
      }
      from = slash + kSize;
    }
    if (taken != slashes || taken == 0) break;
  }
  output_.SetEnd(out);
  return from;
}

template <std::size_t... kRs>
RTFLINES_KERNEL_TARGET std::size_t EditChain::RemoveRepeatedly(std::size_t rule, const char* data,
                                                               std::size_t size, std::size_t from,
                                                               std::index_sequence<kRs...>) {
  // A chain of tests, not a call through a table: the one taken is inlined (measure 4).
  std::size_t to = from;
  ((rule == kRs ? void(to = RemoveRepeatedly<kRs>(data, size, from)) : void()), ...);
  return to;
}

// What the chain does at a backslash that Classify judged (measures 4 and 5): a whole
// occurrence taken, passed or removed with the repeats that follow it; anything else
// byte by byte until no step holds anything. `again` is where the block's next event
// after the backslash stands, 0 when there is none. Returns where the run goes on.
RTFLINES_KERNEL_TARGET std::size_t EditChain::TakeAtBackslash(const char* data, std::size_t size,
                                                             std::size_t slash, AtBackslash kind,
                                                             std::size_t rule, std::size_t again) {
  const std::size_t end = slash + kWords[rule].size;
  if (kind == AtBackslash::kPass) {
    PassThrough(data + slash, kWords[rule].size);
    return end;
  }
  if (kind == AtBackslash::kSlow) {
    Put<0>('\\');
    return slash + 1 + FeedSlowly(data + slash + 1, size - slash - 1);
  }
  if (!kRules[rule].deletes_all()) {
    Take(rule, std::make_index_sequence<kRuleCount>());
    return end;
  }
  // A removal past the join still begins the line's content at a backslash.
  if (rule >= kInputLineRules && line_fresh_) Join('\\');
  if (failed_) return end;
  // Repeats are sought only where the block's next event, past the literal (which holds
  // no other), is the same literal, or where the block holds none past it.
  if (again == 0 || (data[again] == '\\' && size - again >= kWords[rule].size &&
                     StandsWhole(data + again, kWords[rule]))) {
    return RemoveRepeatedly(rule, data, size, end, std::make_index_sequence<kRuleCount>());
  }
  return end;
}

RTFLINES_KERNEL_TARGET std::size_t EditChain::Feed(const char* data, std::size_t size) {
  using namespace blocks;
  std::size_t run = 0;  // data[run, pos) goes out unchanged, as one piece
  std::size_t pos = 0;
  if (busy_ != 0) run = pos = FeedSlowly(data, size);
  while (pos < size && !failed_) {
    const Block block = Load(data + pos);
    const Mask in_range = FirstBytes(size - pos);
    Mask events = EqualAny<'\\', '\r', '\n'>(block) & in_range;
    std::size_t next = 0;  // where to go on after an edit; 0: on with the next block
    while (events != 0) {
      const std::size_t at = pos + FirstSet(events);
      events &= events - 1;
      if (data[at] != '\\') {
        // A line end: the chain ends the line.
        PassThrough(data + run, at - run);
        return at;
      }
      const std::size_t slash = at;
      // The literals the byte after it could begin (measure 3); inside a line that has
      // gone out, a backslash before a byte that begins none is passed at once.
      const std::uint32_t after = size - slash >= 2
                                      ? kAfterBackslash[static_cast<unsigned char>(data[slash + 1])]
                                      : kSlowAfterBackslash;
      if (after == 0 && !line_fresh_) continue;
      if (line_fresh_ && run < slash) {
        // The line's first byte decides the join, and with it which first occurrences
        // are replaced already.
        PassThrough(data + run, slash - run);
        run = slash;
        if (failed_) return size;
      }
      std::size_t rule = 0;
      const AtBackslash kind = Classify(data + slash, size - slash, after, rule);
      if (kind == AtBackslash::kInert) {
        // A backslash that begins the line's content begins an output line.
        if (line_fresh_ && run == slash) Join('\\');
        continue;
      }
      PassThrough(data + run, slash - run);
      if (failed_) return size;
      const Mask later = slash + 1 - pos < kBlock ? events & ~FirstBytes(slash + 1 - pos) : 0;
      next = TakeAtBackslash(data, size, slash, kind, rule, later != 0 ? pos + FirstSet(later) : 0);
      if (failed_) return size;
      run = next;
      if (busy_ != 0 || failed_ || next - pos >= kBlock) break;
      // On with the events of this block that lie past the edit.
      events &= ~FirstBytes(next - pos);
      next = 0;
    }
    pos = next != 0 ? next : pos + kBlock;
  }
  PassThrough(data + run, size - run);
  return size;
}

void EditChain::EndInputLine() {
  SettleSteps<0, kInputLineRules>();
  line_fresh_ = true;
}

void EditChain::Finish() {
  if (has_output_line_ && !failed_) EndOutputLine();
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
