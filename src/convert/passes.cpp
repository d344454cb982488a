#include "convert/passes.h"

#include <cstring>

#include "convert/byte_blocks.h"
#include "convert/line_edits.h"
#include "convert/line_scan.h"
#include "convert/literals.h"
#include "runtime/errors.h"

// The passes as the tool defines them work on two line lists: trim the head and tail,
// filter the italic switches, join continuation lines backwards onto the line above,
// clean up each line. Done literally that is quadratic in places, so they run here as
// one forward sweep over the block: each line is scanned once for the literals in it,
// filtered where it lies, then moved down to the end of the output built so far, which
// never overtakes the unread input except for line ends. The bytes and the errors are
// the same.

namespace {

constexpr int kHeaderLines = 8;

struct Line {
  std::size_t begin;
  std::size_t end;  // the content ends here, before the line end
  OccurrenceList list;
};

// Cuts the block into lines: CR LF, a lone CR and a lone LF each end one line.
class LineSplitter {
 public:
  LineSplitter(const char* data, std::size_t size)
      : data_(data), size_(size), limit_(size), scanner_(data, size) {}

  bool Next(Line& line) {
    if (pos_ >= limit_) return false;
    line.begin = pos_;
    OccurrenceList& list = line.list;
    list.Clear();
    const std::size_t begin = pos_;
    line.end = scanner_.LineEnd(pos_, [&list, begin](Literal literal, std::size_t at) {
      list.Add(literal, at - begin);
    });
    pos_ = line.end;
    if (pos_ < size_ && data_[pos_] == '\r') ++pos_;
    if (pos_ < size_ && data_[pos_] == '\n') ++pos_;
    return true;
  }

  /// Lines from `limit` on are not handed out.
  void StopAt(std::size_t limit) { limit_ = limit; }
  std::size_t position() const { return pos_; }
  std::size_t limit() const { return limit_; }
  void SkipTo(std::size_t pos) { pos_ = pos; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  LineScanner scanner_;
};

// The output, built at the front of the block.
class OutputBuilder {
 public:
  OutputBuilder(char* data, std::size_t size, ByteSink& sink)
      : data_(data), size_(size), sink_(sink) {}

  // Takes one body line: filters it, then starts a new output line with it or joins it
  // onto the current one.
  void Take(Line& line) {
    if (line.begin == line.end) return;
    char* piece = data_ + line.begin;
    std::size_t size = line.end - line.begin;
    OccurrenceList& list = line.list;
    if ((list.found() & kFilterPass.literals) != 0) {
      size = ApplyPass(kFilterPass, piece, size, size_ - line.begin, list, true);
      if (size == 0) return;
    }

    if (piece[0] == '\\') {
      FinishLine(line.begin);
      line_start_ = end_;
      has_line_ = true;
      byte_blocks::MoveDown(data_ + end_, piece, size);
      end_ += size;
      list_.Assign(list);
      return;
    }
    if (!has_line_) {
      // The backward join would reach the first entry and ask for the one above it.
      RaiseListIndexError(-1, __builtin_return_address(0));
    }
    const std::size_t junction = end_ - line_start_;
    byte_blocks::MoveDown(data_ + end_, piece, size);
    end_ += size;
    // Literals that begin before the junction and reach over it, then the piece's own.
    ForEachOverJunction(data_ + line_start_, junction, end_ - line_start_,
                        [&](Literal literal, std::size_t at) { list_.Add(literal, at); });
    list_.Append(list, junction);
  }

  // Takes the lines data_[begin, end) (each but the last ended by CR LF; `last` is where
  // the last begins), which the passes leave as they are.
  void TakePlain(std::size_t begin, std::size_t last, std::size_t end) {
    FinishLine(begin);
    byte_blocks::MoveDown(data_ + end_, data_ + begin, end - begin);
    line_start_ = end_ + (last - begin);
    end_ += end - begin;
    has_line_ = true;
    list_.Clear();
  }

  void Finish(std::size_t block_size) {
    FinishLine(block_size);
    if (end_ > 0) sink_.Put(data_, end_);
  }

 private:
  // Cleans up the current output line and ends it with CR LF. `limit` is where unread
  // bytes begin; when the line end does not fit before it, the finished output goes to
  // the sink first and the block is used again from its start.
  void FinishLine(std::size_t limit) {
    if (!has_line_) return;
    if ((list_.found() & kCleanUpPass.literals) != 0) {
      end_ = line_start_ + ApplyPass(kCleanUpPass, data_ + line_start_, end_ - line_start_,
                                     size_ - line_start_, list_, false);
    }
    // The finished output goes out while it is still in the cache, and the block's front
    // takes the next; it must go out anyway when the line end would reach unread bytes.
    if (end_ >= kOutputChunk || end_ + 2 > limit) {
      sink_.Put(data_, end_);
      end_ = 0;
    }
    data_[end_++] = '\r';
    data_[end_++] = '\n';
    has_line_ = false;
  }

  static constexpr std::size_t kOutputChunk = std::size_t{1} << 18;

  char* data_;
  std::size_t size_;  // of the block
  ByteSink& sink_;
  std::size_t end_ = 0;         // the output so far is data_[0, end_)
  std::size_t line_start_ = 0;  // where the current output line begins
  OccurrenceList list_;         // the literals of the current output line
  bool has_line_ = false;
};

}  // namespace

RTFLINES_NOINLINE void ConvertText(char* data, std::size_t size, ByteSink& sink) {
  const void* nul = std::memchr(data, '\0', size);
  if (nul != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);

  LineSplitter lines(data, size);
  Line line;
  for (int i = 0; i < kHeaderLines; ++i) {
    if (!lines.Next(line)) RaiseListIndexError(0, __builtin_return_address(0));
  }
  // The last two lines are the trailer; without them fewer than ten lines were there.
  const std::size_t trailer = LineStartBefore(data, LineStartBefore(data, size));
  if (lines.position() == size || trailer < lines.position()) {
    RaiseListIndexError(-1, __builtin_return_address(0));
  }
  lines.StopAt(trailer);

  OutputBuilder output(data, size, sink);
  while (lines.Next(line)) {
    const bool plain = line.begin < line.end && data[line.begin] == '\\' && line.list.found() == 0;
    output.Take(line);
    // Lines that need no edit tend to come in runs, which are taken whole.
    if (plain) {
      std::size_t last = 0;
      const std::size_t begin = lines.position();
      const std::size_t end = PlainLinesEnd(data, begin, lines.limit(), size, last);
      if (end > begin) {
        output.TakePlain(begin, last, end - 2);
        lines.SkipTo(end);
      }
    }
  }
  output.Finish(size);
}
