#include "convert/line_scan.h"

#include "convert/byte_blocks.h"

std::size_t PlainLinesEnd(const char* data, std::size_t from, std::size_t limit,
                          std::size_t size, std::size_t& last) {
  using namespace byte_blocks;
  if (from >= limit || data[from] != '\\') return from;
  std::size_t end = from;  // the stretch so far: the lines in data[from, end)
  last = from;
  for (std::size_t pos = from; pos < limit; pos += kBlock) {
    const Block block = LoadUpTo(data + pos, size - pos);
    const Block next = LoadUpTo(data + pos + 1, size - pos - 1);  // each byte's successor
    const Mask line_feeds = Equal(block, '\n');
    const Mask letters = Equal(next, 'i') | Equal(next, 'u') | Equal(next, 'p') |
                         Equal(next, 'f') | Equal(next, 'l');
    // A CR without its LF or an LF without its CR, a line that does not begin with a
    // backslash, a backslash that may begin a literal.
    const Mask unplain = ((Equal(block, '\r') ^ Equal(next, '\n')) |
                          (line_feeds & ~Equal(next, '\\')) | (Equal(block, '\\') & letters)) &
                         FirstBytes(limit - pos);
    Mask ends = Below(line_feeds & FirstBytes(limit - pos), unplain);
    if (ends != 0) {
      const std::size_t top = LastSet(ends);
      ends &= ~(Mask{1} << top);
      last = ends != 0 ? pos + LastSet(ends) + 1 : end;
      end = pos + top + 1;
    }
    if (unplain != 0) break;
  }
  return end;
}

std::size_t LineStartBefore(const char* data, std::size_t end) {
  using namespace byte_blocks;
  if (end > 0 && data[end - 1] == '\n') {
    --end;
    if (end > 0 && data[end - 1] == '\r') --end;
  } else if (end > 0 && data[end - 1] == '\r') {
    --end;
  }
  for (; end >= kBlock; end -= kBlock) {
    const Block block = Load(data + end - kBlock);
    const Mask line_ends = Equal(block, '\r') | Equal(block, '\n');
    if (line_ends != 0) return end - kBlock + LastSet(line_ends) + 1;
  }
  while (end > 0 && data[end - 1] != '\r' && data[end - 1] != '\n') --end;
  return end;
}
