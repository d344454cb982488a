#include "convert/text_edits.h"

#include <cstdint>
#include <cstring>

#include "convert/byte_blocks.h"

// Removing every occurrence is one forward pass: the bytes kept so far are followed by a
// gap, then by the unread bytes, and each removal widens the gap. Where occurrences are
// dense the cost per removal is what matters, so the search keeps the candidates of its
// current block from one occurrence to the next, the test for an occurrence that a
// removal forms across the gap mostly ends on one word, and the bytes between two close
// occurrences are moved as one block.

namespace {

using byte_blocks::kBlock;
using byte_blocks::Mask;

using byte_blocks::LoadAs;
using byte_blocks::MoveDown;
using byte_blocks::MoveParts;
using byte_blocks::StoreAs;

// The literals are short, and a library call per compare of a few bytes would cost more
// than the work itself.
inline __attribute__((always_inline)) bool SameBytes(const char* a, const char* b,
                                                     std::size_t count) {
  if (count >= 8) {
    if (count > 16) return std::memcmp(a, b, count) == 0;
    return LoadAs<std::uint64_t>(a) == LoadAs<std::uint64_t>(b) &&
           LoadAs<std::uint64_t>(a + count - 8) == LoadAs<std::uint64_t>(b + count - 8);
  }
  if (count >= 4) {
    return LoadAs<std::uint32_t>(a) == LoadAs<std::uint32_t>(b) &&
           LoadAs<std::uint32_t>(a + count - 4) == LoadAs<std::uint32_t>(b + count - 4);
  }
  if (count >= 2) {
    return LoadAs<std::uint16_t>(a) == LoadAs<std::uint16_t>(b) &&
           LoadAs<std::uint16_t>(a + count - 2) == LoadAs<std::uint16_t>(b + count - 2);
  }
  return count == 0 || *a == *b;
}

// Texts of 2 to 8 bytes are compared as words: a load, an exclusive or and a mask. The
// shifts that split a text over two words need the first byte lowest.
constexpr std::size_t kWord = 8;

bool IsWordText(std::string_view text) {
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && text.size() >= 2 && text.size() <= kWord;
}

// A word text as one word; all zero for an empty text.
struct TextWord {
  explicit TextWord(std::string_view text)
      : bytes(text.empty() ? 0 : Bytes(text.data(), text.size())),
        mask(text.size() == kWord ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * text.size()) - 1) {
  }

  /// Whether the text begins at `at`, which has a word's bytes from there on.
  bool At(const char* at) const { return ((LoadAs<std::uint64_t>(at) ^ bytes) & mask) == 0; }

  // Two loads that may overlap, where a copy of a varying count would be a library call.
  static std::uint64_t Bytes(const char* at, std::size_t count) {
    if (count >= 4) {
      return std::uint64_t{LoadAs<std::uint32_t>(at)} |
             std::uint64_t{LoadAs<std::uint32_t>(at + count - 4)} << 8 * (count - 4);
    }
    return std::uint64_t{LoadAs<std::uint16_t>(at)} |
           std::uint64_t{LoadAs<std::uint16_t>(at + count - 2)} << 8 * (count - 2);
  }

  std::uint64_t bytes;  // the text's bytes, the first lowest
  std::uint64_t mask;   // 0xFF in the text's bytes
};

// The occurrences of a text in data[0, size), one block of possible starts at a time.
// `kOnWords`: the text is a word text.
template <bool kOnWords>
class TextSearch {
 public:
  /// The possible starts of one block: bit i stands for `at` + i.
  struct Block {
    std::size_t at;
    Mask candidates;  // the text may begin there
    Mask firsts;      // the text's first byte is there
  };

  /// `word`: the text as a word, when it is a word text.
  TextSearch(const char* data, std::size_t size, std::string_view text, TextWord word)
      : data_(data),
        size_(size),
        text_(text),
        word_(word),
        first_(byte_blocks::Seek(text.front())),
        last_(byte_blocks::Seek(text.back())),
        starts_(text.size() <= size ? size - text.size() + 1 : 0),
        reach_(text.size() > 2 * kBlock
                   ? 0xFFFFFFFFu
                   : ~std::uint64_t{0} << (2 * kBlock + 1 - text.size()) & 0xFFFFFFFFu) {}

  /// The block of the possible starts from `at` on.
  Block At(std::size_t at) const { return at + kBlock <= starts_ ? Whole(at) : Last(at); }

  /// The first occurrence at `from` or later, or the size when there is none. `block`
  /// holds the candidates of an earlier call, which stay right: no byte at or after
  /// `from` has changed since.
  inline __attribute__((always_inline)) std::size_t From(std::size_t from, Block& block) const {
    Advance<true>(from, block);
    for (;;) {
      std::size_t at;
      if (FirstIn<true>(block, at)) return at;
      std::size_t next = block.at + kBlock;
      for (; next + kBlock <= starts_; next += kBlock) {
        block = Whole(next);
        if (block.candidates != 0) break;
      }
      if (block.at != next) {
        if (next >= starts_) return size_;
        block = Last(next);
      }
    }
  }

  /// The last `from` for Near.
  std::size_t NearEnd() const {
    constexpr std::size_t kReach = 2 * kBlock - 1 + kWord;
    return size_ > kReach ? size_ - kReach : 0;
  }

  /// For a word text and `from` at most NearEnd(): From, when the occurrence, in `at`,
  /// begins at most a block after `from` and none of the length - 1 bytes before it,
  /// from `from` on, is the text's first byte. False when that is not so.
  inline __attribute__((always_inline)) bool Near(std::size_t from, Block& block,
                                                  std::size_t& at) const {
    // No call and no test of the data's end: a loop over dense occurrences built on it
    // keeps its values in registers.
    Advance<false>(from, block);
    if (FirstIn<false>(block, at)) return NoFirstBefore(block.firsts, at - block.at);
    const Block before = block;
    block = Whole(before.at + kBlock);
    if (!FirstIn<false>(block, at) || at - from > kBlock) return false;
    return NoFirstBefore(before.firsts | std::uint64_t{block.firsts} << kBlock, at - before.at);
  }

 private:
  // Drops the starts before `from`, or takes the block at `from` when `block` does not
  // reach it or begins after it. `kChecked`: that block may reach past the last start.
  template <bool kChecked>
  void Advance(std::size_t from, Block& block) const {
    if (from - block.at >= kBlock) {
      block = kChecked ? At(from) : Whole(from);
      return;
    }
    const Mask kept = ~Mask{0} << (from - block.at);
    block.candidates &= kept;
    block.firsts &= kept;
  }

  // Finds the first candidate of `block` where the text begins, in `at`, and leaves its
  // bit set. `kChecked`: the data may end less than a word after a candidate.
  template <bool kChecked>
  bool FirstIn(Block& block, std::size_t& at) const {
    for (; block.candidates != 0; block.candidates &= block.candidates - 1) {
      at = block.at + byte_blocks::FirstSet(block.candidates);
      if (kOnWords && (!kChecked || size_ - at >= kWord)
              ? word_.At(data_ + at)
              : SameBytes(data_ + at, text_.data(), text_.size())) {
        return true;
      }
    }
    return false;
  }

  // Whether none of the length - 1 bits of `firsts` below bit `end` (at most 32) is set.
  bool NoFirstBefore(std::uint64_t firsts, std::size_t end) const {
    return (firsts << (2 * kBlock - end) & reach_) == 0;
  }

  // A start must show the text's first byte and, length - 1 bytes on, its last, rarely
  // both at once, so that few places need a full compare. `at`: the block ends at or
  // before the last possible start.
  Block Whole(std::size_t at) const {
    using namespace byte_blocks;
    const Mask firsts = Equal(Load(data_ + at), first_);
    return {at, firsts & Equal(Load(data_ + at + text_.size() - 1), last_), firsts};
  }

  // The block at `at`, which reaches past the last possible start: the one that ends
  // there, shifted, when the data is long enough, or else padded loads.
  Block Last(std::size_t at) const {
    if (at >= starts_) return {at, 0, 0};
    if (starts_ < kBlock) return Padded(data_, size_, text_, at);
    const Block whole = Whole(starts_ - kBlock);
    const std::size_t shift = at + kBlock - starts_;
    return {at, whole.candidates >> shift, whole.firsts >> shift};
  }

  static __attribute__((noinline)) Block Padded(const char* data, std::size_t size,
                                                std::string_view text, std::size_t at) {
    using namespace byte_blocks;
    const std::size_t last = at + text.size() - 1;
    const Mask firsts = Equal(LoadUpTo(data + at, size - at), text.front()) & FirstBytes(size - at);
    const Mask lasts =
        Equal(LoadUpTo(data + last, size - last), text.back()) & FirstBytes(size - last);
    return {at, firsts & lasts, firsts};
  }

  const char* data_;
  std::size_t size_;
  std::string_view text_;
  TextWord word_;
  byte_blocks::Sought first_;
  byte_blocks::Sought last_;
  std::size_t starts_;   // an occurrence can begin only before this position
  std::uint64_t reach_;  // bits 32 - (length - 1) to 31
};

// After a removal the bytes before the gap hold no occurrence, so the leftmost one left
// can only straddle the gap: `k` bytes before it and the rest after it. The largest such
// k is the leftmost occurrence; 0 when there is none.
__attribute__((noinline)) std::size_t StraddlingOccurrence(const char* before_end,
                                                           std::size_t before_size,
                                                           const char* after,
                                                           std::size_t after_size,
                                                           std::string_view text) {
  const std::size_t length = text.size();
  const std::size_t most = length - 1 < before_size ? length - 1 : before_size;
  const std::size_t least = after_size >= length - 1 ? 1 : length - after_size;
  for (std::size_t k = most; k >= least; --k) {
    if (*(before_end - k) == text[0] && SameBytes(before_end - k, text.data(), k) &&
        SameBytes(after, text.data() + k, length - k)) {
      return k;
    }
  }
  return 0;
}

// Where the bytes kept end and the unread ones begin.
struct Gap {
  std::size_t kept;
  std::size_t read;
};

// The occurrences that removals form across the gap. `kOnWords`: the text is a word text.
template <bool kOnWords>
class Straddles {
 public:
  /// `word`: the text as a word, when it is a word text.
  Straddles(std::string_view text, TextWord word)
      : text_(text),
        word_(word),
        first_(kOnes * static_cast<unsigned char>(text[0])),
        starts_(kOnWords ? (kOnes << 7) << 8 * (kWord + 1 - text.size()) : 0) {}

  /// False when no occurrence can straddle the gap after data[0, kept): none of the
  /// last length - 1 bytes before it is the text's first byte.
  bool Maybe(const char* data, std::size_t kept) const {
    if (kOnWords && kept >= kWord) return Firsts(LoadAs<std::uint64_t>(data + kept - kWord)) != 0;
    const std::size_t most = text_.size() - 1 < kept ? text_.size() - 1 : kept;
    for (std::size_t k = 1; k <= most; ++k) {
      if (data[kept - k] == text_[0]) return true;
    }
    return false;
  }

  /// Removes the occurrences that straddle the gap in data[0, size), one after the other
  /// as each forms the next; `lowest` goes down to the least kept size on the way.
  __attribute__((noinline)) Gap Remove(const char* data, std::size_t size, Gap gap,
                                       std::size_t& lowest) const {
    const std::size_t length = text_.size();
    // The two words around the gap lie inside the data while kept >= kWord and
    // read <= words_end.
    const std::size_t words_end = size >= kWord ? size - kWord : 0;
    std::size_t kept = gap.kept;
    std::size_t read = gap.read;
    std::size_t k = Straddling(data, size, words_end, kept, read);
    if (k == 0) return gap;
    // Two occurrences of a text without a border never overlap, so a straddle is the
    // only one across its gap, and the next is tried first with the k of the last one:
    // nested switches form each one at the same k.
    const bool alone = kOnWords && !HasBorder();
    std::size_t least = lowest;
    do {
      kept -= k;
      read += length - k;
      if (alone) {
        const Split split(word_, k);
        while (kept >= kWord && read <= words_end &&
               split.Matches(LoadAs<std::uint64_t>(data + kept - kWord),
                             LoadAs<std::uint64_t>(data + read))) {
          kept -= k;
          read += length - k;
        }
      }
      if (kept < least) least = kept;
      k = Straddling(data, size, words_end, kept, read);
    } while (k != 0);
    lowest = least;
    return {kept, read};
  }

 private:
  static constexpr std::uint64_t kOnes = 0x0101010101010101u;

  // A word text split after its first k (1 to 7) bytes: those end the word before the
  // gap, the rest begin the word after it.
  struct Split {
    Split(const TextWord& text, std::size_t k)
        : before(text.bytes << 8 * (kWord - k)),
          before_mask(~std::uint64_t{0} << 8 * (kWord - k)),
          after(text.bytes >> 8 * k),
          after_mask(text.mask >> 8 * k) {}

    bool Matches(std::uint64_t before_word, std::uint64_t after_word) const {
      return (((before_word ^ before) & before_mask) | ((after_word ^ after) & after_mask)) == 0;
    }

    std::uint64_t before;
    std::uint64_t before_mask;
    std::uint64_t after;
    std::uint64_t after_mask;
  };

  // 0x80 in the bytes of `before` where a straddle may begin that equal the text's first
  // byte, and perhaps in a few more, one bit off it just above an equal one: those are
  // weeded out by the full compare.
  std::uint64_t Firsts(std::uint64_t before) const {
    const std::uint64_t x = before ^ first_;
    return (x - kOnes) & ~x & starts_;
  }

  // The k of StraddlingOccurrence, on the two words around the gap for a word text.
  std::size_t Straddling(const char* data, std::size_t size, std::size_t words_end,
                         std::size_t kept, std::size_t read) const {
    if (!kOnWords || kept < kWord || read > words_end) {
      return StraddlingOccurrence(data + kept, kept, data + read, size - read, text_);
    }
    const std::uint64_t before = LoadAs<std::uint64_t>(data + kept - kWord);
    const std::uint64_t after = LoadAs<std::uint64_t>(data + read);
    for (std::uint64_t firsts = Firsts(before); firsts != 0; firsts &= firsts - 1) {
      const std::size_t k = kWord - static_cast<std::size_t>(__builtin_ctzll(firsts)) / 8;
      if (Split(word_, k).Matches(before, after)) return k;
    }
    return 0;
  }

  // Whether a word text ends with a proper prefix of itself.
  bool HasBorder() const {
    for (std::size_t d = 1; d < text_.size(); ++d) {
      if ((((word_.bytes >> 8 * d) ^ word_.bytes) & (word_.mask >> 8 * d)) == 0) return true;
    }
    return false;
  }

  std::string_view text_;
  TextWord word_;
  std::uint64_t first_;   // the first byte in every byte
  std::uint64_t starts_;  // 0x80 in the last length - 1 bytes of a word
};

template <bool kOnWords>
std::size_t DeleteEvery(char* data, std::size_t size, std::string_view text, std::size_t first,
                        std::size_t& untouched) {
  const std::size_t length = text.size();
  const TextWord word(kOnWords ? text : std::string_view());
  const Straddles<kOnWords> straddles(text, word);
  const TextSearch<kOnWords> search(data, size, text, word);
  auto block = search.At(first + length);
  const std::size_t near_end = search.NearEnd();
  // data[0, gap.kept) is done and holds no occurrence; data[gap.read, size) is unread.
  Gap gap{first, first + length};
  std::size_t lowest = first;
  for (;;) {
    if (straddles.Maybe(data, gap.kept)) gap = straddles.Remove(data, size, gap, lowest);
    std::size_t next = search.From(gap.read, block);
    MoveDown(data + gap.kept, data + gap.read, next - gap.read);
    gap.kept += next - gap.read;
    if (next == size) break;
    gap.read = next + length;
    if constexpr (kOnWords) {
      // Occurrences at most a block apart, far from the end, that form none across the
      // gap. The bytes between two of them are moved as a whole block once
      // kept + kBlock <= read + length: beyond them it then lands on bytes that are read
      // already, the occurrence among them, and leaves what follows unread as it is.
      // The test for a straddle needs no load of the bytes just stored, which would have
      // to wait for the store.
      if (gap.read + length < gap.kept + kBlock || straddles.Maybe(data, gap.kept)) continue;
      while (gap.read <= near_end && search.Near(gap.read, block, next)) {
        MoveParts<std::uint64_t>(data + gap.kept, data + gap.read, kBlock);
        gap.kept += next - gap.read;
        gap.read = next + length;
      }
    }
  }
  untouched = lowest;
  return gap.kept;
}

}  // namespace

std::size_t FindText(const char* data, std::size_t size, std::string_view text) {
  if (text.empty()) return size;
  if (IsWordText(text)) {
    const TextSearch<true> search(data, size, text, TextWord(text));
    auto block = search.At(0);
    return search.From(0, block);
  }
  const TextSearch<false> search(data, size, text, TextWord(std::string_view()));
  auto block = search.At(0);
  return search.From(0, block);
}

std::size_t DeleteAllFrom(char* data, std::size_t size, std::string_view text, std::size_t first,
                          std::size_t& untouched) {
  return IsWordText(text) ? DeleteEvery<true>(data, size, text, first, untouched)
                          : DeleteEvery<false>(data, size, text, first, untouched);
}

std::size_t ReplaceAt(char* data, std::size_t size, std::size_t at, std::size_t length,
                      std::string_view replacement) {
  std::memcpy(data + at, replacement.data(), replacement.size());
  std::size_t tail = at + length;
  std::memmove(data + at + replacement.size(), data + tail, size - tail);
  return size - (length - replacement.size());
}

void DeleteAll(std::string& line, std::string_view text) {
  std::size_t first = FindText(line.data(), line.size(), text);
  std::size_t untouched = 0;
  if (first != line.size())
    line.resize(DeleteAllFrom(&line[0], line.size(), text, first, untouched));
}

void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement) {
  std::size_t hit = FindText(line.data(), line.size(), text);
  if (hit != line.size()) line.replace(hit, text.size(), replacement);
}
