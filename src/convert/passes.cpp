#include "convert/passes.h"

#include <cstring>
#include <string_view>

#include "convert/text_edits.h"
#include "runtime/errors.h"

// The passes as the tool defines them work on two line lists: trim the head and tail,
// filter the italic switches, join continuation lines backwards onto the line above,
// clean up each line. Done literally that is quadratic in places, so they run here as
// one forward sweep over the block: each line is filtered where it lies, then moved down
// to the end of the output built so far, which never overtakes the unread input except
// for line ends. The bytes and the errors are the same.

namespace {

constexpr int kHeaderLines = 8;
constexpr std::string_view kItalicOff = "\\i0 ";
constexpr std::string_view kItalicOn = "\\i1 ";
constexpr std::string_view kUnderlineOffParagraph = "\\ul0 \\par ";
constexpr std::string_view kParagraph = "\\par ";
constexpr std::string_view kFontSize24 = "\\fs24 ";
constexpr std::string_view kFontOneBoldOff = "\\f1 \\b0";
constexpr std::string_view kIndentsUnderlineOn = "\\li0\\fi0 \\ul1 ";

struct Line {
  std::size_t begin;
  std::size_t end;  // the content ends here, before the line end
};

// Cuts the block into lines: CR LF, a lone CR and a lone LF each end one line.
class LineSplitter {
 public:
  LineSplitter(const char* data, std::size_t size)
      : data_(data), size_(size), next_cr_(Find('\r')), next_lf_(Find('\n')) {}

  bool Next(Line& line) {
    if (pos_ == size_) return false;
    // The next CR and the next LF are each searched once and kept, so that a block
    // without one of them is not scanned again for every line.
    if (next_cr_ < pos_) next_cr_ = Find('\r');
    if (next_lf_ < pos_) next_lf_ = Find('\n');
    std::size_t end = next_cr_ < next_lf_ ? next_cr_ : next_lf_;
    line = {pos_, end};
    pos_ = end;
    if (pos_ < size_ && data_[pos_] == '\r') ++pos_;
    if (pos_ < size_ && data_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::size_t Find(char c) const {
    const void* hit = std::memchr(data_ + pos_, c, size_ - pos_);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data_) : size_;
  }

  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t next_cr_;
  std::size_t next_lf_;
};

std::size_t CleanUp(char* line, std::size_t size) {
  if (std::memchr(line, '\\', size) == nullptr) return size;  // every literal begins with one
  size = ReplaceFirstInPlace(line, size, kUnderlineOffParagraph, "");
  size = ReplaceFirstInPlace(line, size, kParagraph, "");
  size = DeleteAllInto(line, line, size, kFontSize24);
  size = ReplaceFirstInPlace(line, size, kFontOneBoldOff, " ");
  return ReplaceFirstInPlace(line, size, kIndentsUnderlineOn, "");
}

// The output, built at the front of the block.
class OutputBuilder {
 public:
  OutputBuilder(char* data, ByteSink& sink) : data_(data), sink_(sink) {}

  // Takes one body line: filters it, then starts a new output line with it or joins it
  // onto the current one.
  RTFLINES_NOINLINE void Take(Line line) {
    if (line.begin == line.end) return;
    char* piece = data_ + line.begin;
    std::size_t size = DeleteAllInto(piece, piece, line.end - line.begin, kItalicOff);
    size = DeleteAllInto(piece, piece, size, kItalicOn);
    if (size == 0) return;
    if (piece[0] == '\\') {
      FinishLine(line.begin);
      line_start_ = end_;
      has_line_ = true;
    } else if (!has_line_) {
      // The backward join would reach the first entry and ask for the one above it.
      RaiseListIndexError(-1, __builtin_return_address(0));
    }
    std::memmove(data_ + end_, piece, size);
    end_ += size;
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
    end_ = line_start_ + CleanUp(data_ + line_start_, end_ - line_start_);
    if (end_ + 2 > limit) {
      sink_.Put(data_, end_);
      end_ = 0;
    }
    data_[end_++] = '\r';
    data_[end_++] = '\n';
    has_line_ = false;
  }

  char* data_;
  ByteSink& sink_;
  std::size_t end_ = 0;         // the output so far is data_[0, end_)
  std::size_t line_start_ = 0;  // where the current output line begins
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
  // The last two lines are the trailer: a line is body once two more follow it.
  Line ahead[2];
  for (Line& next : ahead) {
    if (!lines.Next(next)) RaiseListIndexError(-1, __builtin_return_address(0));
  }
  OutputBuilder output(data, sink);
  while (lines.Next(line)) {
    output.Take(ahead[0]);
    ahead[0] = ahead[1];
    ahead[1] = line;
  }
  output.Finish(size);
}
