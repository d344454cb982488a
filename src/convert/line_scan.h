// Finding the lines of the input and the literals in them, sixteen bytes at a time.
#pragma once

#include <cstddef>

#include "convert/byte_blocks.h"
#include "convert/literals.h"

/// Finds line ends and the literals before them in data[0, size), a block of sixteen
/// bytes at a time; a block is compared once, however many lines it holds.
class LineScanner {
 public:
  LineScanner(const char* data, std::size_t size) : data_(data), size_(size), block_at_(size) {}

  /// The position of the first CR or LF from `from` on, or the end of the data. Calls
  /// found(literal, at) for every literal that begins before it, in order.
  template <class Found>
  std::size_t LineEnd(std::size_t from, Found found) {
    using namespace byte_blocks;
    if (from < block_at_ || from - block_at_ >= kBlock) Compare(from);
    const Mask before = FirstBytes(from - block_at_);
    Mask ends = ends_ & ~before;
    Mask slashes = slashes_ & ~before;
    for (;;) {
      for (Mask literals = Below(slashes, ends); literals != 0; literals &= literals - 1) {
        const std::size_t at = block_at_ + FirstSet(literals);
        const Literal literal = LiteralAt(data_ + at, size_ - at);
        if (literal != kLiteralCount) found(literal, at);
      }
      if (ends != 0) return block_at_ + FirstSet(ends);
      if (size_ - block_at_ <= kBlock) return size_;
      Compare(block_at_ + kBlock);
      ends = ends_;
      slashes = slashes_;
    }
  }

 private:
  void Compare(std::size_t at) {
    using namespace byte_blocks;
    const Block block = LoadUpTo(data_ + at, size_ - at);
    block_at_ = at;
    ends_ = Equal(block, '\r') | Equal(block, '\n');
    slashes_ = Equal(block, '\\');
  }

  const char* data_;
  std::size_t size_;
  std::size_t block_at_;  // the block compared last begins here
  byte_blocks::Mask ends_ = 0;
  byte_blocks::Mask slashes_ = 0;
};

/// Lists every literal in line[0, size), which holds no line end.
inline void ListLiterals(const char* line, std::size_t size, OccurrenceList& list) {
  list.Clear();
  LineScanner(line, size).LineEnd(0, [&list](Literal literal, std::size_t at) { list.Add(literal, at); });
}

/// The end of the longest stretch of whole lines from `from`, a line start, up to `limit`
/// (< size) that the passes leave as they are: each line begins with a backslash, holds
/// no backslash before a letter that begins a literal, and ends in CR LF. Returns `from`
/// when the first line is no such line; else `last` receives where the stretch's last
/// line begins.
std::size_t PlainLinesEnd(const char* data, std::size_t from, std::size_t limit,
                          std::size_t size, std::size_t& last);

/// Where the line that ends at `end` (the start of the line after it, or the end of the
/// data) begins, by the rule that splits the data into lines.
std::size_t LineStartBefore(const char* data, std::size_t end);
