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

std::size_t ReachBack(std::size_t junction) {
  return junction > kLiteralReach ? junction - kLiteralReach : 0;
}

template <class Action>
void ForEachFound(const Occurrences& occurrences, Action action) {
  for (unsigned rest = occurrences.found; rest != 0; rest &= rest - 1) {
    action(static_cast<Literal>(__builtin_ctz(rest)));
  }
}

// Keeps `occurrences` right for line[0, size) after edits that left its first
// `untouched` bytes as they were: the occurrences wholly inside them stay, and all
// others are looked for again from where one that reaches into the edits could begin.
void ScanAgainFrom(const char* line, std::size_t size, std::size_t untouched,
                   Occurrences& occurrences) {
  ForEachFound(occurrences, [&](Literal literal) {
    if (occurrences.first[literal] + kLiteralText[literal].size() > untouched) {
      occurrences.Forget(literal);
    }
  });
  ScanLine(line, ReachBack(untouched), size, size, occurrences);
}

// Keeps `occurrences` right after `inserted` bytes took the place of `removed` ones at
// `at`: those behind the edit move with it, and an occurrence formed over the junction
// begins at a backslash just before it.
void AfterReplace(const char* line, std::size_t size, std::size_t at, std::size_t removed,
                  std::size_t inserted, Occurrences& occurrences) {
  bool edited_away = false;
  ForEachFound(occurrences, [&](Literal literal) {
    std::size_t& first = occurrences.first[literal];
    if (first + kLiteralText[literal].size() <= at) return;
    if (first >= at + removed) {
      first = first - removed + inserted;
    } else {
      edited_away = true;
    }
  });
  if (edited_away) return ScanAgainFrom(line, size, at, occurrences);
  Occurrences formed;
  ScanLine(line, ReachBack(at), at, size, formed);
  ForEachFound(formed, [&](Literal literal) {
    if (!occurrences.Has(literal) || formed.first[literal] < occurrences.first[literal]) {
      occurrences.Forget(literal);
      occurrences.Note(literal, formed.first[literal]);
    }
  });
}

// Applies `edits` in their order to line[0, size), as each pass would with its own full
// search, and returns the new size. `occurrences` are those of the line and are kept
// right for the edited line.
template <std::size_t kCount>
std::size_t ApplyEdits(char* line, std::size_t size, const Edit (&edits)[kCount],
                       Occurrences& occurrences) {
  for (const Edit& edit : edits) {
    if (!occurrences.Has(edit.literal)) continue;
    const std::string_view text = kLiteralText[edit.literal];
    const std::size_t at = occurrences.first[edit.literal];
    occurrences.Forget(edit.literal);  // no later edit looks for it
    if (edit.every) {
      std::size_t untouched = 0;
      size = DeleteAllFrom(line, size, text, at, untouched);
      ScanAgainFrom(line, size, untouched, occurrences);
    } else {
      size = ReplaceAt(line, size, at, text.size(), edit.replacement);
      AfterReplace(line, size, at, text.size(), edit.replacement.size(), occurrences);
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
    line.end = pos_ + ScanLine(data_ + pos_, 0, size_ - pos_, size_ - pos_, line.occurrences);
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
  RTFLINES_NOINLINE void Take(Line& line) {
    if (line.begin == line.end) return;
    char* piece = data_ + line.begin;
    std::size_t size = line.end - line.begin;
    Occurrences& occurrences = line.occurrences;
    if ((occurrences.found & kFilterLiterals) != 0) {
      size = ApplyEdits(piece, size, kFilterEdits, occurrences);
      if (size == 0) return;
    }
    occurrences.found &= kCleanUpLiterals;  // what the clean-up looks for

    if (piece[0] == '\\') {
      FinishLine(line.begin);
      line_start_ = end_;
      has_line_ = true;
      std::memmove(data_ + end_, piece, size);
      end_ += size;
      occurrences_ = occurrences;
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
    ScanLine(data_ + line_start_, ReachBack(junction), junction, end_ - line_start_,
             occurrences_);
    ForEachFound(occurrences, [&](Literal literal) {
      occurrences_.Note(literal, junction + occurrences.first[literal]);
    });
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
      end_ = line_start_ +
             ApplyEdits(data_ + line_start_, end_ - line_start_, kCleanUpEdits, occurrences_);
    }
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
