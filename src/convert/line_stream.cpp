// The passes over a stream of input, in a kernel's own files (kernels.h): built once for
// each instruction set. The passes as the tool defines them work on two line lists; here
// they run as one stream (README.md beside this file). A line is known to lie in the body
// once two more lines have begun after it, so the input is scanned for line starts ahead
// of the conversion, which takes the bytes up to the second to last line start seen.
// Those two may be the trailer: while they fit in the input buffer they stay there; a
// longer stretch is scanned on and read again once it is known to hold body lines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "convert/byte_blocks.h"
#include "convert/edit_chain.h"
#include "convert/kernels.h"
#include "convert/literal_tests.h"
#include "runtime/errors.h"
#include "runtime/texts.h"

namespace RTFLINES_KERNEL_NAMESPACE {
namespace {

namespace blocks = byte_blocks::RTFLINES_KERNEL;

constexpr int kHeaderLines = 8;


// Where the lines begin, by the splitting rule, in the bytes shown to it in order.
class LineStarts {
 public:
  /// Takes data[0, size), the bytes from offset `at` on; reads up to a block past them.
  /// A line begins after an LF, after a CR that no LF follows, and at the data's start,
  /// unless a NUL stands there or before.
  RTFLINES_KERNEL_TARGET void Scan(const char* data, std::size_t size, std::uint64_t at) {
    if (ended_ || size == 0) return;
    // Lines are counted only until the index checks have seen enough; after that only
    // the last two starts matter, found from the piece's end (measure 1).
    if (count_ < kCounted) {
      ScanForwards(data, size, at);
      return;
    }
    const std::size_t nul = FirstNul(data, size);
    if (nul > 0) ScanBackwards(data, nul, at);
    if (nul < size) ended_ = true;
  }

  /// Lines are counted up to at least this many.
  static constexpr std::uint64_t kCounted = kHeaderLines + 2;

  /// The data has ended.
  void End() { ended_ = true; }
  bool ended() const { return ended_; }
  /// The number of lines begun, or some number of at least kCounted.
  std::uint64_t count() const { return count_; }
  /// Where the lines that have two more after them end.
  std::uint64_t Certain() const { return count_ >= 2 ? before_last_ : 0; }

 private:
  // Where the first NUL of data[0, size) stands, or `size`.
  RTFLINES_KERNEL_TARGET static std::size_t FirstNul(const char* data, std::size_t size) {
    using namespace blocks;
    std::size_t pos = 0;
    // Four blocks a test while they lie within the data: most pieces hold no NUL.
    while (size - pos >= 4 * kBlock &&
           !Any(Is(Load(data + pos), '\0') | Is(Load(data + pos + kBlock), '\0') |
                Is(Load(data + pos + 2 * kBlock), '\0') |
                Is(Load(data + pos + 3 * kBlock), '\0'))) {
      pos += 4 * kBlock;
    }
    for (; pos < size; pos += kBlock) {
      const Bytes nul = Is(Load(data + pos), '\0');
      if (!Any(nul)) continue;
      const Mask marks = Marks(nul) & FirstBytes(size - pos);
      if (marks != 0) return pos + FirstSet(marks);
    }
    return size;
  }

  // Each line start of data[0, size) up to its first NUL, counted, a block at a time.
  RTFLINES_KERNEL_TARGET void ScanForwards(const char* data, std::size_t size, std::uint64_t at) {
    using namespace blocks;
    for (std::size_t pos = 0; pos < size && !ended_; pos += kBlock) {
      if (!line_may_begin_ && !after_cr_) {
        // Within a line nothing changes: the blocks of a long one pass with one test
        // each, for a byte of at most a CR's value (measure 1).
        while (size - pos >= kBlock && !Any(InRange<0, '\r'>(Load(data + pos)))) pos += kBlock;
        if (pos >= size) break;
      }
      const std::size_t n = std::min(kBlock, size - pos);
      const Mask in_range = FirstBytes(n);
      const Mask last = Mask{1} << (n - 1);
      const Block block = Load(data + pos);
      // Within a line nothing changes: the common block of a long one.
      if (!line_may_begin_ && !after_cr_ && !Any(IsAny<'\0', '\r', '\n'>(block))) continue;
      const Mask lf = Equal(block, '\n') & in_range;
      const Mask cr = Equal(block, '\r') & in_range;
      const Mask nul = Equal(block, '\0') & in_range;
      const Mask first = line_may_begin_ || (after_cr_ && (lf & 1) == 0) ? 1 : 0;
      // A CR at the end waits for the byte after it.
      const Mask ends = lf | (cr & ~(lf >> 1) & ~last);
      Mask starts = first | ((ends << 1) & in_range);
      line_may_begin_ = (lf & last) != 0;
      after_cr_ = (cr & last) != 0;
      if (nul != 0) {
        starts = Below(starts, nul);
        ended_ = true;
      }
      if (starts != 0) {
        if (count_ < kCounted) count_ += static_cast<std::uint64_t>(__builtin_popcount(starts));
        const std::size_t top = LastSet(starts);
        starts &= ~(Mask{1} << top);
        before_last_ = starts != 0 ? at + pos + LastSet(starts) : last_;
        last_ = at + pos + top;
      }
    }
  }

  // The last two line starts of data[0, size), size > 0: after the last line ends
  // before data[size - 1], or at data[0] by what the piece before ended with.
  RTFLINES_KERNEL_TARGET void ScanBackwards(const char* data, std::size_t size, std::uint64_t at) {
    using namespace blocks;
    std::size_t found[2];
    int count = 0;
    for (std::size_t limit = size - 1; limit > 0 && count < 2;) {
      const std::size_t from = limit > kBlock ? limit - kBlock : 0;
      const Block block = Load(data + from);
      const Bytes line_ends = IsAny<'\r', '\n'>(block);
      if (!Any(line_ends)) {
        limit = from;
        continue;
      }
      Mask ends = Marks(line_ends) & FirstBytes(limit - from);
      while (ends != 0 && count < 2) {
        const std::size_t end = from + LastSet(ends);
        ends &= ~(Mask{1} << (end - from));
        if (data[end] != '\r' || data[end + 1] != '\n') found[count++] = end + 1;
      }
      limit = from;
    }
    if (count < 2 && (line_may_begin_ || (after_cr_ && data[0] != '\n'))) found[count++] = 0;
    if (count == 2) {
      last_ = at + found[0];
      before_last_ = at + found[1];
    } else if (count == 1) {
      before_last_ = last_;
      last_ = at + found[0];
    }
    line_may_begin_ = data[size - 1] == '\n';
    after_cr_ = data[size - 1] == '\r';
  }

  std::uint64_t count_ = 0;
  std::uint64_t last_ = 0;
  std::uint64_t before_last_ = 0;
  bool ended_ = false;          // a NUL or the end: no line begins from here on
  bool line_may_begin_ = true;  // the next byte begins a line unless it is a NUL
  bool after_cr_ = false;       // the last byte was a CR: a line begins next unless an LF does
};

// The header's lines dropped, the body's handed to the chain line by line.
class LineFeeder {
 public:
  explicit LineFeeder(EditChain& chain) : chain_(chain) {}

  /// Takes data[0, size), which goes on where the last call ended; reads up to a block
  /// past it.
  RTFLINES_KERNEL_TARGET void Take(const char* data, std::size_t size) {
    std::size_t i = 0;
    if (after_cr_ && size > 0) {
      after_cr_ = false;
      if (data[0] == '\n') i = 1;
    }
    while (i < size) {
      if (header_left_ == 0 && at_line_start_) {
        // Whole lines in one loop; a line that needs the steps goes through the chain.
        i += chain_.TakeWholeLines(data + i, size - i);
        if (i == size) return;
        // The line it leaves, by the edits one after the other where it can.
        const std::size_t line = chain_.TakeLineByPasses(data + i, size - i);
        if (line != 0) {
          i += line;
          continue;
        }
      }
      std::size_t end;
      if (header_left_ == 0) {
        end = i + chain_.Feed(data + i, size - i);
        if (chain_.failed()) return;
      } else {
        end = i + LineEnd(data + i, size - i);
      }
      at_line_start_ = end < size;
      if (end == size) return;
      if (header_left_ > 0) {
        --header_left_;
      } else {
        chain_.EndInputLine();
      }
      i = end + 1;
      if (data[end] == '\r') {
        if (i == size) {
          after_cr_ = true;
        } else if (data[i] == '\n') {
          ++i;
        }
      }
    }
  }

 private:
  EditChain& chain_;
  int header_left_ = kHeaderLines;
  bool after_cr_ = false;
  bool at_line_start_ = true;
};

// The input buffer over the source: holds the bytes from where the conversion stands,
// unless those are more than it can hold; then it goes on scanning alone.
class InputWindow {
 public:
  InputWindow(ByteSource& source, std::size_t capacity)
      : source_(source), capacity_(capacity), data_(new char[capacity + kReadSlack]()) {}

  /// Converts until the end of the input, or until the chain fails.
  RTFLINES_KERNEL_TARGET void Run(LineFeeder& feeder, const EditChain& chain) {
    for (;;) {
      const std::uint64_t end = base_ + size_;
      if (!starts_.ended() && scanned_ < end) {
        starts_.Scan(At(scanned_), static_cast<std::size_t>(end - scanned_), scanned_);
        scanned_ = end;
      }
      const std::uint64_t certain = starts_.Certain();
      if (processed_ >= base_ && processed_ < certain && processed_ < end) {
        const std::uint64_t until = std::min(certain, end);
        feeder.Take(At(processed_), static_cast<std::size_t>(until - processed_));
        processed_ = until;
        if (chain.failed()) return;
      }
      if (starts_.ended() && processed_ >= certain) return;
      Refill();
    }
  }

  /// Reads what is left of the input, so that a read error anywhere is raised.
  void ReadToTheEnd() {
    if (at_end_) return;
    if (base_ + size_ < scanned_) source_.ReadAgainFrom(scanned_);
    while (source_.Read(data_.get(), capacity_) != 0) {
    }
  }

  const LineStarts& starts() const { return starts_; }

 private:
  char* At(std::uint64_t offset) { return data_.get() + (offset - base_); }

  // Makes room and reads the next piece; the source stands at base_ + size_.
  void Refill() {
    const std::uint64_t certain = starts_.Certain();
    if (processed_ < base_) {
      if (processed_ < certain) {
        source_.ReadAgainFrom(processed_);
        base_ = processed_;
      } else {
        base_ += size_;
      }
      size_ = 0;
    } else {
      const std::size_t done = static_cast<std::size_t>(processed_ - base_);
      if (done == 0 && size_ == capacity_) {
        // The two lines that may be the trailer fill the buffer: they are let go.
        base_ += size_;
        size_ = 0;
      } else if (done > 0) {
        std::memmove(data_.get(), data_.get() + done, size_ - done);
        base_ = processed_;
        size_ -= done;
      }
    }
    std::size_t wanted = capacity_ - size_;
    const std::uint64_t end = base_ + size_;
    if (end < scanned_) {
      // Bytes scanned already are read again only up to where the conversion can take
      // them, so that none leaves the buffer unconverted a second time (measure 7).
      if (certain <= end) {
        base_ = scanned_;
        size_ = 0;
        source_.ReadAgainFrom(scanned_);
      } else {
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, certain - end));
      }
    }
    const std::size_t got = source_.Read(data_.get() + size_, wanted);
    size_ += got;
    if (got == 0) {
      if (base_ + size_ < scanned_) Raise<EReadError>(std::string(texts::kReadError));
      at_end_ = true;
      starts_.End();
    }
  }

  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::uint64_t base_ = 0;  // data_ holds the input's bytes [base_, base_ + size_)
  std::size_t size_ = 0;
  std::uint64_t scanned_ = 0;    // line starts are known up to here
  std::uint64_t processed_ = 0;  // the conversion has taken the bytes up to here
  bool at_end_ = false;
  LineStarts starts_;
};

}  // namespace

void ConvertStream(ByteSource& source, ByteSink& sink, StreamSizes sizes, const void* caller) {
  OutputBuffer output(sink, sizes.output);
  EditChain chain(output);
  LineFeeder feeder(chain);
  InputWindow window(source, sizes.input);
  window.Run(feeder, chain);
  window.ReadToTheEnd();
  const std::uint64_t lines = window.starts().count();
  if (lines < kHeaderLines) RaiseListIndexError(0, caller);
  // Without the two trailer lines the trim step would delete index -1; a body that begins
  // with a continuation has the join ask for the entry above the first.
  if (lines < kHeaderLines + 2 || chain.failed()) RaiseListIndexError(-1, caller);
  chain.Finish();
  output.Flush();
}

}  // namespace RTFLINES_KERNEL_NAMESPACE
