// The edits of the rule table as a chain of streaming steps, in a kernel's own files
// (kernels.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "convert/kernels.h"
#include "convert/output_buffer.h"
#include "convert/partial_stack.h"
#include "convert/rules.h"

#if !defined(RTFLINES_KERNEL)
#error "the edit chain is part of a kernel: build it with RTFLINES_KERNEL set"
#endif

namespace RTFLINES_KERNEL_NAMESPACE {

/// The body's lines through the filter, the join and the clean-up, exactly as the passes
/// one after the other would treat them. Each step of the chain holds the partial
/// occurrence it has begun to see; while none does, runs of bytes go straight to the
/// output and only a backslash is looked at.
class EditChain {
 public:
  explicit EditChain(OutputBuffer& output) : output_(output) {}

  /// Takes the next body bytes, those of data[0, size) up to the first line end, which it
  /// leaves to EndInputLine, and returns its offset (`size` when there is none). May read
  /// up to kReadSlack bytes past them.
  /// Does nothing once failed().
  std::size_t Feed(const char* data, std::size_t size);
  /// Ends the current body line.
  void EndInputLine();
  /// Converts the whole body lines at the front of data[0, size), at a line start, in one
  /// loop while no step holds anything (whole_lines.cpp), up to the first line that needs
  /// the steps or does not end within the data. Returns their size with their line ends.
  /// May read up to kReadSlack bytes past the data.
  std::size_t TakeWholeLines(const char* data, std::size_t size);
  /// Converts the whole body line at the front of data[0, size), at a line start while no
  /// step holds anything, by the edits one after the other (line_passes.cpp), where it
  /// fits in half the output buffer and, if a step would hold bytes at its end, the next
  /// line within the data begins an output line. Returns its size with its line end, 0
  /// where it leaves the line to the chain. May read up to kReadSlack bytes past the data.
  std::size_t TakeLineByPasses(const char* data, std::size_t size);
  /// Ends the last output line.
  void Finish();
  /// True once the first body line with content proved to be a continuation: the join
  /// would ask for the entry above the first.
  bool failed() const { return failed_; }

 private:
  struct Step {
    PartialStack partials;     // every-occurrence rules
    std::uint8_t matched = 0;  // first-occurrence rules: bytes of the literal seen
  };

  // What a backslash begins while no step holds anything.
  enum class AtBackslash {
    kInert,  // nothing that any step keeps: each partial occurrence is dropped again
    kTake,   // an occurrence that its step removes or replaces, and the others pass
    kPass,   // an occurrence whose first one is replaced already, and the others pass
    kSlow,   // anything else: byte by byte
  };
  AtBackslash Classify(const char* at, std::size_t available, std::uint32_t candidates,
                       std::size_t& rule) const;
  std::size_t TakeAtBackslash(const char* data, std::size_t size, std::size_t slash,
                              AtBackslash kind, std::size_t rule, std::size_t again);
  template <std::size_t kStep>
  void Take();
  template <std::size_t... kSteps>
  void Take(std::size_t rule, std::index_sequence<kSteps...>);

  template <std::size_t kStep>
  void Put(char byte);
  template <std::size_t kStep>
  void PutDeleteAll(char byte);
  template <std::size_t kStep>
  void PutReplaceFirst(char byte);
  template <std::size_t kStep>
  void Settle();
  template <std::size_t kFrom, std::size_t kTo>
  void SettleSteps();
  template <std::size_t kStep>
  void EmitPartials();

  template <std::size_t kStep>
  std::size_t RepeatPartials(const char* data, std::size_t size);
  template <std::size_t... kSteps>
  std::size_t RepeatPartials(std::size_t step, const char* data, std::size_t size,
                             std::index_sequence<kSteps...>);
  template <std::size_t kStep>
  void PutPieces(std::size_t rule, std::uint8_t length, std::size_t count);
  bool Join(char first, bool line_end_in_run = false);
  // What the clean-up steps hold, given back where the output line ends.
  void SettleOutputSteps();
  void EndOutputLine(bool line_end_in_run = false);
  void PassThrough(const char* data, std::size_t size);
  std::size_t FeedSlowly(const char* data, std::size_t size);
  template <std::size_t kRule>
  std::size_t RemoveRepeatedly(const char* data, std::size_t size, std::size_t from);
  template <std::size_t kRule>
  std::size_t RemoveInBlocks(const char* data, std::size_t size, std::size_t from);
  template <std::size_t... kRs>
  std::size_t RemoveRepeatedly(std::size_t rule, const char* data, std::size_t size,
                               std::size_t from, std::index_sequence<kRs...>);

  static constexpr std::uint32_t kOutputSteps = static_cast<std::uint32_t>(
      (std::uint64_t{1} << kRuleCount) - (std::uint64_t{1} << kInputLineRules));

  OutputBuffer& output_;
  std::array<Step, kRuleCount> steps_;
  std::uint32_t busy_ = 0;  // bit r: step r holds a partial occurrence
  std::uint32_t done_ = 0;  // bit r: step r has replaced its first occurrence
  bool line_fresh_ = true;  // nothing of the current input line has reached the join
  bool has_output_line_ = false;
  bool failed_ = false;
};

}  // namespace RTFLINES_KERNEL_NAMESPACE
