// The partial occurrences that a step of an every-occurrence rule holds, kept compactly
// (measure 5 of README.md beside this file): a line whose removals nest without end
// makes this stack as deep as the line is long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "convert/rules.h"

/// A stack of runs, bottom first: `count` partial occurrences of `length` bytes each, the
/// length between 1 and kLongestPartial. Neighbouring runs of one length are one run, so a
/// cascade of one kind is one count however long it is. The top run is kept as it is;
/// each run below it is one byte, and a run of a larger count than a byte holds takes a
/// word besides.
class PartialStack {
 public:
  bool empty() const { return top_count_ == 0; }
  /// The top run's length and count; only while not empty().
  std::uint8_t top_length() const { return top_length_; }
  std::size_t top_count() const { return top_count_; }

  /// Puts `count` (> 0) partial occurrences of `length` bytes on top. Throws
  /// std::bad_alloc when out of memory, and the stack is then only to be destroyed.
  void Push(std::uint8_t length, std::size_t count = 1) {
    if (length != top_length_) {
      if (top_count_ != 0) Bury();
      top_length_ = length;
      top_count_ = 0;
    }
    top_count_ += count;
  }
  /// Takes `count` (at most top_count()) partial occurrences off the top.
  void Pop(std::size_t count = 1) {
    top_count_ -= count;
    if (top_count_ == 0 && !below_.empty()) Unbury();
  }
  /// Takes every run off, bottom first, and calls visit(length, count) for each. What
  /// visit throws leaves the stack only to be destroyed.
  template <class Visit>
  void Drain(Visit visit) {
    // Bottom first, and given back as it goes: what the runs become often stacks again
    // in the next step.
    while (!below_.empty()) {
      const std::uint8_t run = below_.front();
      below_.pop_front();
      std::size_t count = run >> kLengthBits;
      if (count == 0) {
        count = large_counts_.front();
        large_counts_.pop_front();
      }
      visit(static_cast<std::uint8_t>(run & kLengthMask), count);
    }
    const std::size_t count = top_count_;
    top_count_ = 0;
    if (count != 0) visit(top_length_, count);
  }

 private:
  // A run below the top: its length in the low bits, its count in the others, or 0 there
  // when the count is at least kLargeCount and stands in large_counts_.
  static constexpr int kLengthBits = rules::BitWidth(kLongestPartial);
  static constexpr std::uint8_t kLengthMask = (1u << kLengthBits) - 1;
  static constexpr std::size_t kLargeCount = std::size_t{1} << (8 - kLengthBits);
  static_assert(kLengthBits <= 4, "a byte holds a partial occurrence's length and a count of up to 15");

  void Bury() {
    if (top_count_ < kLargeCount) {
      below_.push_back(static_cast<std::uint8_t>(top_count_ << kLengthBits | top_length_));
    } else {
      large_counts_.push_back(top_count_);
      below_.push_back(top_length_);
    }
  }
  void Unbury() {
    const std::uint8_t run = below_.back();
    below_.pop_back();
    top_length_ = static_cast<std::uint8_t>(run & kLengthMask);
    top_count_ = run >> kLengthBits;
    if (top_count_ == 0) {
      top_count_ = large_counts_.back();
      large_counts_.pop_back();
    }
  }

  // In blocks, so that growing copies nothing and draining gives memory back at once.
  std::deque<std::uint8_t> below_;
  std::deque<std::size_t> large_counts_;
  std::uint8_t top_length_ = 0;
  std::size_t top_count_ = 0;
};
