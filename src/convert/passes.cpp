#include "convert/passes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "convert/literals.h"
#include "convert/text_edits.h"
#include "runtime/errors.h"

// The passes as the tool defines them work on two line lists: trim the head and tail,
// filter the italic switches, join continuation lines backwards onto the line above,
// clean up each line. Done literally that is quadratic in places, so they run here as
// one forward sweep over the block: each line is filtered where it lies, then moved down
// to the end of the output built so far, which never overtakes the unread input except
// for line ends. The bytes and the errors are the same.
//
// Most lines hold few of the literals or none, so each line is scanned once, as it is
// split off, for where each literal first occurs. The edits then start from there, and a
// literal that is absent is looked for again only where an edit joins bytes together.

namespace {

constexpr int kHeaderLines = 8;

// One edit of a pass: its literal, and whether every occurrence goes or only the first,
// which `replacement` then takes the place of.
struct Edit {
  Literal literal;
  bool every;
  std::string_view replacement;
};

constexpr Edit kFilterEdits[] = {{kItalicOff, true, ""}, {kItalicOn, true, ""}};

constexpr Edit kCleanUpEdits[] = {
    {kUnderlineOffParagraph, false, ""}, {kParagraph, false, ""}, {kFontSize24, true, ""},
    {kFontOneBoldOff, false, " "},       {kIndentsUnderlineOn, false, ""},
};

constexpr unsigned kFilterLiterals = LiteralBits(kItalicOff, kUnderlineOffParagraph);
constexpr unsigned kCleanUpLiterals = LiteralBits(kUnderlineOffParagraph, kLiteralCount);

// No position: the literal does not occur.
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

// What is known of the first occurrence of a literal in a line being edited: that it is
// at `at` (kNowhere: there is none), or, when not `exact`, only that none begins before.
struct Known {
  std::size_t at;
  bool exact;
};

std::size_t FindFrom(const char* line, std::size_t size, std::string_view text,
                     std::size_t from) {
  std::size_t hit = from + FindText(line + from, size - from, text);
  return hit == size ? kNowhere : hit;
}

std::size_t WindowStart(std::size_t junction, std::string_view text) {
  return junction >= text.size() - 1 ? junction - (text.size() - 1) : 0;
}

// An edit has put `inserted` bytes in place of `removed` ones at `at`. An occurrence
// wholly before or wholly behind the edited bytes was there before; any other begins
// in the window that reaches from just before `at` to the inserted bytes' end.
void AfterEdit(Known& known, std::string_view text, const char* line, std::size_t size,
               std::size_t at, std::size_t removed, std::size_t inserted) {
  const std::size_t window = WindowStart(at, text);
  if (!known.exact) {
    if (known.at > window) known.at = window;
    return;
  }
  if (known.at != kNowhere && known.at + text.size() <= at) return;
  if (known.at != kNowhere && known.at < at + removed) {
    known = {window, false};  // the first occurrence was edited away: the next is unknown
    return;
  }
  std::size_t formed = FindFrom(line, std::min(size, at + inserted + text.size() - 1), text, window);
  if (formed != kNowhere) {
    known.at = formed;
  } else if (known.at != kNowhere) {
    known.at = known.at - removed + inserted;
  }
}

// Removals that left the first `untouched` bytes as they were: only what lies wholly
// inside them is known still.
void AfterRemovals(Known& known, std::string_view text, std::size_t untouched) {
  if (known.exact && known.at != kNowhere && known.at + text.size() <= untouched) return;
  const std::size_t window = WindowStart(untouched, text);
  known = {known.exact || known.at > window ? window : known.at, false};
}

// Applies `edits` in their order to line[0, size), as each pass would with its own full
// search, and returns the new size. `occurrences` are those of the line, counted from
// `origin`.
template <std::size_t kCount>
std::size_t ApplyEdits(char* line, std::size_t size, const Edit (&edits)[kCount],
                       const Occurrences& occurrences, std::size_t origin) {
  Known known[kLiteralCount];
  for (const Edit& edit : edits) {
    const Literal literal = edit.literal;
    known[literal] = {occurrences.Has(literal) ? occurrences.first[literal] - origin : kNowhere,
                      true};
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    const Edit& edit = edits[i];
    const std::string_view text = kLiteralText[edit.literal];
    const Known& mine = known[edit.literal];
    std::size_t at = mine.exact ? mine.at : FindFrom(line, size, text, mine.at);
    if (at == kNowhere) continue;
    if (edit.every) {
      std::size_t untouched = 0;
      size = DeleteAllFrom(line, size, text, at, untouched);
      for (std::size_t j = i + 1; j < kCount; ++j) {
        AfterRemovals(known[edits[j].literal], kLiteralText[edits[j].literal], untouched);
      }
    } else {
      size = ReplaceAt(line, size, at, text.size(), edit.replacement);
      for (std::size_t j = i + 1; j < kCount; ++j) {
        AfterEdit(known[edits[j].literal], kLiteralText[edits[j].literal], line, size, at,
                  text.size(), edit.replacement.size());
      }
    }
  }
  return size;
}

struct Line {
  std::size_t begin;
  std::size_t end;  // the content ends here, before the line end
  Occurrences occurrences;
};

// Cuts the block into lines: CR LF, a lone CR and a lone LF each end one line.
class LineSplitter {
 public:
  LineSplitter(const char* data, std::size_t size) : data_(data), size_(size) {}

  bool Next(Line& line) {
    if (pos_ == size_) return false;
    line.begin = pos_;
    line.occurrences = Occurrences();
    line.end = ScanLine(data_, pos_, size_, size_, line.occurrences);
    pos_ = line.end;
    if (pos_ < size_ && data_[pos_] == '\r') ++pos_;
    if (pos_ < size_ && data_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The output, built at the front of the block.
class OutputBuilder {
 public:
  OutputBuilder(char* data, ByteSink& sink) : data_(data), sink_(sink) {}

  // Takes one body line: filters it, then starts a new output line with it or joins it
  // onto the current one.
  RTFLINES_NOINLINE void Take(const Line& line) {
    if (line.begin == line.end) return;
    char* piece = data_ + line.begin;
    std::size_t size = line.end - line.begin;
    Occurrences occurrences = line.occurrences;
    std::size_t origin = line.begin;
    if ((occurrences.found & kFilterLiterals) != 0) {
      size = ApplyEdits(piece, size, kFilterEdits, occurrences, origin);
      if (size == 0) return;
      // The removals may have formed or split any other literal.
      occurrences = Occurrences();
      ScanLine(piece, 0, size, size, occurrences);
      origin = 0;
    }

    if (piece[0] == '\\') {
      FinishLine(line.begin);
      line_start_ = end_;
      has_line_ = true;
      std::memmove(data_ + end_, piece, size);
      end_ += size;
      occurrences_ = Occurrences();
      AddOccurrences(occurrences, origin, 0);
      return;
    }
    if (!has_line_) {
      // The backward join would reach the first entry and ask for the one above it.
      RaiseListIndexError(-1, __builtin_return_address(0));
    }
    const std::size_t junction = end_ - line_start_;
    std::memmove(data_ + end_, piece, size);
    end_ += size;
    // Occurrences that begin before the junction and reach over it, then the piece's own.
    constexpr std::size_t kReach = kLiteralText[kIndentsUnderlineOn].size() - 1;  // the longest
    ScanLine(data_ + line_start_, junction > kReach ? junction - kReach : 0, junction,
             end_ - line_start_, occurrences_);
    AddOccurrences(occurrences, origin, junction);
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
    if ((occurrences_.found & kCleanUpLiterals) != 0) {
      end_ = line_start_ + ApplyEdits(data_ + line_start_, end_ - line_start_, kCleanUpEdits,
                                      occurrences_, 0);
    }
    if (end_ + 2 > limit) {
      sink_.Put(data_, end_);
      end_ = 0;
    }
    data_[end_++] = '\r';
    data_[end_++] = '\n';
    has_line_ = false;
  }

  // Notes the occurrences of a piece, counted from `origin`, that now begins at `at` in
  // the current output line.
  void AddOccurrences(const Occurrences& piece, std::size_t origin, std::size_t at) {
    for (int i = kUnderlineOffParagraph; i < kLiteralCount; ++i) {
      const Literal literal = static_cast<Literal>(i);
      if (piece.Has(literal)) occurrences_.Note(literal, piece.first[literal] - origin + at);
    }
  }

  char* data_;
  ByteSink& sink_;
  std::size_t end_ = 0;         // the output so far is data_[0, end_)
  std::size_t line_start_ = 0;  // where the current output line begins
  Occurrences occurrences_;     // those of the current output line, from its start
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
  // The last two lines are the trailer: a line is body once two more follow it. The
  // three lines in hand take turns in `ring`.
  Line ring[3];
  for (int i = 0; i < 2; ++i) {
    if (!lines.Next(ring[i])) RaiseListIndexError(-1, __builtin_return_address(0));
  }
  OutputBuilder output(data, sink);
  for (unsigned next = 2; lines.Next(ring[next]); next = (next + 1) % 3) {
    output.Take(ring[(next + 1) % 3]);
  }
  output.Finish(size);
}
