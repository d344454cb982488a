// The chain's steps byte by byte, in a kernel's own files (kernels.h): the reference
// that every fast path of the chain and of the whole-line loop must equal. Only
// edit_chain.cpp includes it.
#pragma once

#include "convert/edit_chain.h"
#include "convert/rules.h"

// Each step is one rule applied to the bytes the step before it lets through, so the
// chain gives what the edits one after the other give:
// - A first-occurrence step is a string matcher that holds the literal's prefix it has
//   matched; bytes that can no longer be part of the first occurrence go on at once.
// - An every-occurrence step removes as a stack would: a byte goes on top, and when the
//   top ends in the literal, the literal comes off. That is the leftmost-first removal,
//   since the leftmost occurrence is also the one that ends first. The literal holds one
//   backslash, at its start, so the stack's undecided top is a row of partial
//   occurrences, each begun at a backslash: kept as lengths with counts (PartialStack),
//   so that a cascade of "\i" costs one count however long it is. A byte that continues
//   none and is no backslash settles them all.

namespace RTFLINES_KERNEL_NAMESPACE {

template <std::size_t kStep>
inline constexpr auto kBorders = rules::Borders<kStep>();

template <std::size_t kStep>
void EditChain::Put(char byte) {
  if constexpr (kStep == kInputLineRules) {
    if (failed_ || (line_fresh_ && Join(byte))) return;
  }
  if constexpr (kStep == kRuleCount) {
    output_.Put(byte);
  } else if constexpr (kRules[kStep].deletes_all()) {
    PutDeleteAll<kStep>(byte);
  } else {
    PutReplaceFirst<kStep>(byte);
  }
}

template <std::size_t kStep>
void EditChain::PutDeleteAll(char byte) {
  constexpr std::string_view kText = kRules[kStep].literal;
  constexpr std::uint32_t kBit = std::uint32_t{1} << kStep;
  PartialStack& partials = steps_[kStep].partials;
  if (partials.empty()) {
    if (byte != '\\') {
      Put<kStep + 1>(byte);
      return;
    }
    partials.Push(1);
    busy_ |= kBit;
    return;
  }
  const std::uint8_t top = partials.top_length();
  if (byte == kText[top]) {
    partials.Pop();
    const std::uint8_t longer = static_cast<std::uint8_t>(top + 1);
    if (longer < kText.size()) partials.Push(longer);
    if (partials.empty()) busy_ &= ~kBit;
    return;
  }
  if (byte == '\\') {
    partials.Push(1);
    return;
  }
  EmitPartials<kStep>();
  Put<kStep + 1>(byte);
}

template <std::size_t kStep>
void EditChain::EmitPartials() {
  PartialStack& partials = steps_[kStep].partials;
  partials.Drain([this](std::uint8_t length, std::size_t count) {
    PutPieces<kStep + 1>(kStep, length, count);
  });
  busy_ &= ~(std::uint32_t{1} << kStep);
}

// `count` copies of the first `length` bytes of rule `rule`'s literal: where a step holds
// them as partial occurrences, or passes them unchanged, as one count (measure 5).
template <std::size_t kStep>
void EditChain::PutPieces(std::size_t rule, std::uint8_t length, std::size_t count) {
  if constexpr (kStep < kRuleCount) {
    constexpr std::uint32_t kBit = std::uint32_t{1} << kStep;
    const bool joined = kStep != kInputLineRules || !line_fresh_;
    if (joined && !failed_) {
      if (kRules[kStep].deletes_all() && (kPrefixBegins[rule][length] & kBit) != 0) {
        steps_[kStep].partials.Push(length, count);
        busy_ |= kBit;
        return;
      }
      if ((busy_ & kBit) == 0 &&
          ((done_ & kBit) != 0 || (kPrefixPasses[rule][length] & kBit) != 0)) {
        PutPieces<kStep + 1>(rule, length, count);
        return;
      }
    }
  }
  const std::string_view text = kRules[rule].literal.substr(0, length);
  for (std::size_t n = count; n > 0; --n) {
    for (char c : text) Put<kStep>(c);
  }
}

template <std::size_t kStep>
void EditChain::PutReplaceFirst(char byte) {
  constexpr std::string_view kText = kRules[kStep].literal;
  constexpr std::uint32_t kBit = std::uint32_t{1} << kStep;
  Step& step = steps_[kStep];
  if ((done_ & kBit) != 0) {
    Put<kStep + 1>(byte);
    return;
  }
  const std::size_t matched = step.matched;
  std::size_t next = matched;
  while (next > 0 && kText[next] != byte) next = kBorders<kStep>[next];
  if (kText[next] == byte) ++next;
  // The bytes that no occurrence can begin with any more go on.
  const std::size_t leaving = matched + 1 - next;
  for (std::size_t i = 0; i < leaving; ++i) Put<kStep + 1>(i < matched ? kText[i] : byte);
  if (next == kText.size()) {
    for (char c : kRules[kStep].replacement) Put<kStep + 1>(c);
    done_ |= kBit;
    next = 0;
  }
  step.matched = static_cast<std::uint8_t>(next);
  if (next != 0) {
    busy_ |= kBit;
  } else {
    busy_ &= ~kBit;
  }
}

template <std::size_t kStep>
void EditChain::Settle() {
  constexpr std::uint32_t kBit = std::uint32_t{1} << kStep;
  done_ &= ~kBit;
  if ((busy_ & kBit) == 0) return;
  Step& step = steps_[kStep];
  if constexpr (kRules[kStep].deletes_all()) {
    EmitPartials<kStep>();
  } else {
    const std::size_t matched = step.matched;
    step.matched = 0;
    busy_ &= ~kBit;
    for (std::size_t i = 0; i < matched; ++i) Put<kStep + 1>(kRules[kStep].literal[i]);
  }
}

template <std::size_t kFrom, std::size_t kTo>
void EditChain::SettleSteps() {
  if constexpr (kFrom < kTo) {
    Settle<kFrom>();
    SettleSteps<kFrom + 1, kTo>();
  }
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
