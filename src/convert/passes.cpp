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
// Each line is scanned once, as it is split off, for where each literal first occurs;
// most lines hold few of them or none. Each edit starts at the first occurrence it needs,
// and after an edit the first occurrences are kept right without a new search of the
// whole line: what lies before the edited bytes stays, what lies behind them moves with
// them, and only where an edit brought bytes together can a new occurrence have formed.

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

std::size_t ReachBack(std::size_t junction) {
  return junction > kLiteralReach ? junction - kLiteralReach : 0;
}

std::size_t WindowStart(std::size_t junction, Literal literal) {
  const std::size_t reach = kLiteralText[literal].size() - 1;
  return junction > reach ? junction - reach : 0;
}

void Set(Occurrences& occurrences, Literal literal, std::size_t at) {
  occurrences.Forget(literal);
  if (at != kNowhere) occurrences.Note(literal, at);
}

// The first occurrence of `literal` in line[0, size) that begins at `from` or later.
std::size_t FindFrom(const char* line, std::size_t size, Literal literal, std::size_t from) {
  const std::size_t hit = from + FindText(line + from, size - from, kLiteralText[literal]);
  return hit == size ? kNowhere : hit;
}

template <class Action>
void ForEachLiteral(unsigned literals, Action action) {
  for (; literals != 0; literals &= literals - 1) {
    action(static_cast<Literal>(__builtin_ctz(literals)));
  }
}

// After edits that left the first `untouched` bytes of a line as they were, an occurrence
// wholly inside them is still the first one of its literal.
bool StillFirst(const Occurrences& occurrences, Literal literal, std::size_t untouched) {
  return occurrences.Has(literal) &&
         occurrences.first[literal] + kLiteralText[literal].size() <= untouched;
}

// Keeps the first occurrences of `literals` right after edits that left the first
// `untouched` bytes of line[0, size) as they were: any that is not still the first is
// looked for from where an occurrence could reach into the edited bytes. One search per
// literal, for the few that the next edits need.
void FindAgain(const char* line, std::size_t size, std::size_t untouched, unsigned literals,
               Occurrences& occurrences) {
  ForEachLiteral(literals, [&](Literal literal) {
    if (StillFirst(occurrences, literal, untouched)) return;
    Set(occurrences, literal, FindFrom(line, size, literal, WindowStart(untouched, literal)));
  });
}

// Keeps the first occurrences of `literals` right after `inserted` bytes took the place
// of `removed` ones at `at`: those behind the edit move with it, and one formed over the
// junction begins at a backslash just before it.
void AfterReplace(const char* line, std::size_t size, std::size_t at, std::size_t removed,
                  std::size_t inserted, unsigned literals, Occurrences& occurrences) {
  Occurrences formed;
  ScanLine(line, ReachBack(at), at, size, formed);
  ForEachLiteral(literals, [&](Literal literal) {
    if (occurrences.Has(literal)) {
      std::size_t& first = occurrences.first[literal];
      if (first + kLiteralText[literal].size() <= at) return;
      if (first < at + removed) {  // edited away: the next one is not known
        Set(occurrences, literal, FindFrom(line, size, literal, WindowStart(at, literal)));
        return;
      }
      first = first - removed + inserted;
    }
    if (formed.Has(literal) &&
        (!occurrences.Has(literal) || formed.first[literal] < occurrences.first[literal])) {
      Set(occurrences, literal, formed.first[literal]);
    }
  });
}

// Applies `edits` in their order to line[0, size), as each pass would with its own full
// search, and returns the new size. `occurrences` are those of the line; afterwards they
// are no longer right.
template <std::size_t kCount>
std::size_t ApplyEdits(char* line, std::size_t size, const Edit (&edits)[kCount],
                       Occurrences& occurrences) {
  for (std::size_t i = 0; i < kCount; ++i) {
    const Edit& edit = edits[i];
    if (!occurrences.Has(edit.literal)) continue;
    unsigned later = 0;  // the literals that the next edits look for
    for (std::size_t j = i + 1; j < kCount; ++j) later |= 1u << edits[j].literal;
    const std::string_view text = kLiteralText[edit.literal];
    const std::size_t at = occurrences.first[edit.literal];
    if (edit.every) {
      std::size_t untouched = 0;
      size = DeleteAllFrom(line, size, text, at, untouched);
      FindAgain(line, size, untouched, later, occurrences);
    } else {
      size = ReplaceAt(line, size, at, text.size(), edit.replacement);
      AfterReplace(line, size, at, text.size(), edit.replacement.size(), later, occurrences);
    }
  }
  return size;
}

// The clean-up at once, for a line whose every occurrence is listed: the edits in turn
// would each take an occurrence that the line already holds, unless an edit brings bytes
// together that form a new one. So the stretches to remove are known before any byte
// moves; they are checked for new occurrences around each, and then removed in one
// sweep.
class CleanUpPlan {
 public:
  // Takes, in the order of the line, what each edit would take: the first "\ul0 \par ",
  // the first "\par " that is not part of it, every "\fs24 ", the first "\f1 \b0" and
  // the first "\li0\fi0 \ul1 ". The occurrences of different literals never overlap but
  // for that one "\par ", so the cuts come out in order and apart.
  explicit CleanUpPlan(const OccurrenceList& list) {
    unsigned taken = 0;  // the literals whose first occurrence is cut
    std::size_t underline_paragraph = kNowhere;
    for (int i = 0; i < list.size(); ++i) {
      const Literal literal = list[i].literal;
      const std::size_t at = list[i].at;
      const unsigned bit = 1u << literal;
      switch (literal) {
        case kUnderlineOffParagraph:
          if ((taken & bit) != 0) continue;
          underline_paragraph = at;
          break;
        case kParagraph:
          if ((taken & bit) != 0 ||
              (underline_paragraph != kNowhere && at == underline_paragraph + kParagraphInside)) {
            continue;
          }
          break;
        case kFontSize24:
          break;
        case kFontOneBoldOff:
        case kIndentsUnderlineOn:
          if ((taken & bit) != 0) continue;
          break;
        default:
          continue;  // the italic switches are no clean-up edit's business
      }
      taken |= bit;
      cuts_[count_++] = {at, at + kLiteralText[literal].size(), literal == kFontOneBoldOff};
    }
  }

  // Whether the cuts leave no new occurrence of any literal: none reaches over where a
  // cut was, and no two cuts lie so close that the bytes around one reach into the other.
  // The line is line[0, size); `readable` bytes from its start may be read.
  bool FormsNothing(const char* line, std::size_t size, std::size_t readable) const {
    using namespace byte_blocks;
    for (int i = 0; i < count_; ++i) {
      const Cut& cut = cuts_[i];
      if (i > 0 && cut.begin - cuts_[i - 1].end < kLiteralReach) return false;
      // The bytes around the cut as they will stand: up to kLiteralReach on each side.
      char window[2 * kBlock + 1];
      const std::size_t before = std::min(kLiteralReach, cut.begin);
      Store(window, LoadUpTo(line + cut.begin - before, readable - (cut.begin - before)));
      std::size_t filled = before;
      if (cut.space) window[filled++] = ' ';
      Store(window + filled, LoadUpTo(line + cut.end, readable - cut.end));
      filled += std::min(kLiteralReach, size - cut.end);
      bool formed = false;
      ForEachOverJunction(window, before, filled, [&](Literal, std::size_t) { formed = true; });
      if (formed) return false;
    }
    return true;
  }

  // Removes the cuts from line[0, size) and returns the new size.
  std::size_t Apply(char* line, std::size_t size) const {
    if (count_ == 0) return size;
    std::size_t kept = cuts_[0].begin;
    for (int i = 0; i < count_; ++i) {
      if (cuts_[i].space) line[kept++] = ' ';
      const std::size_t next = i + 1 < count_ ? cuts_[i + 1].begin : size;
      MoveDown(line + kept, line + cuts_[i].end, next - cuts_[i].end);
      kept += next - cuts_[i].end;
    }
    return kept;
  }

 private:
  // Where "\par " lies inside "\ul0 \par ".
  static constexpr std::size_t kParagraphInside =
      kLiteralText[kUnderlineOffParagraph].size() - kLiteralText[kParagraph].size();

  struct Cut {
    std::size_t begin;
    std::size_t end;
    bool space;  // a space takes the cut's place
  };
  Cut cuts_[OccurrenceList::kCapacity];
  int count_ = 0;
};

struct Line {
  std::size_t begin;
  std::size_t end;  // the content ends here, before the line end
  Occurrences occurrences;
  OccurrenceList list;
};

// Cuts the block into lines: CR LF, a lone CR and a lone LF each end one line.
class LineSplitter {
 public:
  LineSplitter(const char* data, std::size_t size) : data_(data), size_(size), limit_(size) {}

  bool Next(Line& line) {
    if (pos_ >= limit_) return false;
    line.begin = pos_;
    line.occurrences.found = 0;
    line.list.Clear();
    line.end = pos_ + ScanLine(data_ + pos_, 0, size_ - pos_, size_ - pos_, line.occurrences,
                               &line.list);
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
    Occurrences& occurrences = line.occurrences;
    OccurrenceList& list = line.list;
    if ((occurrences.found & kFilterLiterals) != 0) {
      size = ApplyEdits(piece, size, kFilterEdits, occurrences);
      if (size == 0) return;
      occurrences.found = 0;
      list.Clear();
      ScanLine(piece, 0, size, size, occurrences, &list);
    }

    if (piece[0] == '\\') {
      FinishLine(line.begin);
      line_start_ = end_;
      has_line_ = true;
      MoveDown(data_ + end_, piece, size);
      end_ += size;
      occurrences_ = occurrences;
      list_.Assign(list);
      return;
    }
    if (!has_line_) {
      // The backward join would reach the first entry and ask for the one above it.
      RaiseListIndexError(-1, __builtin_return_address(0));
    }
    const std::size_t junction = end_ - line_start_;
    MoveDown(data_ + end_, piece, size);
    end_ += size;
    // Occurrences that begin before the junction and reach over it, then the piece's own.
    ForEachOverJunction(data_ + line_start_, junction, end_ - line_start_,
                        [&](Literal literal, std::size_t at) {
                          occurrences_.Note(literal, at);
                          list_.Add(literal, at);
                        });
    ForEachLiteral(occurrences.found, [&](Literal literal) {
      occurrences_.Note(literal, junction + occurrences.first[literal]);
    });
    list_.Append(list, junction);
  }

  // Takes the lines data_[begin, end) (each but the last ended by CR LF; `last` is where
  // the last begins), which the passes leave as they are.
  void TakePlain(std::size_t begin, std::size_t last, std::size_t end) {
    FinishLine(begin);
    MoveDown(data_ + end_, data_ + begin, end - begin);
    line_start_ = end_ + (last - begin);
    end_ += end - begin;
    has_line_ = true;
    occurrences_.found = 0;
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
    if ((occurrences_.found & kCleanUpLiterals) != 0) {
      end_ = line_start_ + CleanUp(data_ + line_start_, end_ - line_start_);
    }
    if (end_ + 2 > limit) {
      sink_.Put(data_, end_);
      end_ = 0;
    }
    data_[end_++] = '\r';
    data_[end_++] = '\n';
    has_line_ = false;
  }

  // The clean-up of the current output line, line[0, size); returns its new size.
  std::size_t CleanUp(char* line, std::size_t size) {
    if (list_.complete()) {
      const CleanUpPlan plan(list_);
      if (plan.FormsNothing(line, size, size_ - line_start_)) return plan.Apply(line, size);
    }
    return ApplyEdits(line, size, kCleanUpEdits, occurrences_);
  }

  char* data_;
  std::size_t size_;  // of the block
  ByteSink& sink_;
  std::size_t end_ = 0;         // the output so far is data_[0, end_)
  std::size_t line_start_ = 0;  // where the current output line begins
  Occurrences occurrences_;     // those of the current output line, from its start
  OccurrenceList list_;         // the same, every one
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
    const bool plain = line.begin < line.end && data[line.begin] == '\\' &&
                       line.occurrences.found == 0;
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
