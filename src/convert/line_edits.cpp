#include "convert/line_edits.h"

#include <algorithm>

#include "convert/byte_blocks.h"
#include "convert/line_scan.h"
#include "convert/text_edits.h"

// A pass is applied in one of two ways. Most lines hold a few literals, all listed: the
// edits in turn would each take an occurrence that the line already holds, unless an edit
// brings bytes together that form a new one. So the stretches to cut are known before any
// byte moves; they are checked for new occurrences around each, and then cut in one sweep.
// Any other line gets the edits one by one, each starting at the first occurrence it
// needs, with the first occurrences kept right after each edit without a new search of
// the whole line: what lies before the edited bytes stays, what lies behind them moves with
// them, and only where an edit brought bytes together can a new occurrence have formed.

namespace {

constexpr Edit kFilterEdits[] = {{kItalicOff, true, ""}, {kItalicOn, true, ""}};

constexpr Edit kCleanUpEdits[] = {
    {kUnderlineOffParagraph, false, ""}, {kParagraph, false, ""}, {kFontSize24, true, ""},
    {kFontOneBoldOff, false, " "},       {kIndentsUnderlineOn, false, ""},
};

// No position: the literal does not occur.
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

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
  ForEachOverJunction(line, at, size,
                      [&formed](Literal literal, std::size_t found) { formed.Note(literal, found); });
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

// Applies the edits in turn, as each would with its own full search, and returns the new
// size. `occurrences` are the line's first ones; afterwards they are no longer right.
std::size_t EditByEdit(const Pass& pass, char* line, std::size_t size, Occurrences& occurrences) {
  for (std::size_t i = 0; i < pass.count; ++i) {
    const Edit& edit = pass.edits[i];
    if (!occurrences.Has(edit.literal)) continue;
    unsigned later = 0;  // the literals that the next edits look for
    for (std::size_t j = i + 1; j < pass.count; ++j) later |= 1u << pass.edits[j].literal;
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

// The stretches that a pass cuts from a line whose every literal is listed, if no edit
// forms a new occurrence.
class CutPlan {
 public:
  // Takes, in the order of the line, what each edit would take: every occurrence or the
  // first of its literal. The occurrences of different literals never overlap but for
  // "\par " inside "\ul0 \par ", whose edit comes first: an occurrence inside a stretch
  // already cut is gone. So the cuts come out in order and apart.
  CutPlan(const Pass& pass, const OccurrenceList& list) {
    unsigned taken = 0;  // the literals whose first occurrence is cut
    for (int i = 0; i < list.size(); ++i) {
      const Literal literal = list[i].literal;
      const std::size_t at = list[i].at;
      const Edit* edit = pass.edit_of[literal];
      if (edit == nullptr || (!edit->every && (taken >> literal & 1u) != 0)) continue;
      if (count_ > 0 && at < cuts_[count_ - 1].end) continue;
      taken |= 1u << literal;
      cuts_[count_++] = {at, at + kLiteralText[literal].size(), edit};
    }
  }

  // Whether the cuts leave no new occurrence of any literal: none begins before where a
  // cut was and reaches over it. `readable` bytes from `line` on may be read.
  bool FormsNothing(const char* line, std::size_t size, std::size_t readable) const {
    using namespace byte_blocks;
    for (int i = 0; i < count_; ++i) {
      const Cut& cut = cuts_[i];
      const bool last = i + 1 == count_;
      // A new occurrence would begin at a backslash before the cut and reach into what
      // stands after it.
      if (last && cut.end == size && cut.replacement().empty()) continue;
      if (!BackslashBefore(line, i, readable)) continue;
      // The bytes around the cut as they will stand, up to kLiteralReach on each side of
      // it: straight from the line when no other cut lies that near.
      char window[2 * kBlock + 1];
      const bool alone = (i == 0 || cut.begin - cuts_[i - 1].end >= kLiteralReach) &&
                         (last || cuts_[i + 1].begin - cut.end >= kLiteralReach);
      std::size_t before;
      std::size_t filled;
      if (alone) {
        before = std::min(kLiteralReach, cut.begin);
        Store(window, LoadUpTo(line + cut.begin - before, readable - (cut.begin - before)));
        filled = before;
        if (!cut.replacement().empty()) window[filled++] = cut.replacement()[0];
        Store(window + filled, LoadUpTo(line + cut.end, readable - cut.end));
        filled += std::min(kLiteralReach, size - cut.end);
      } else {
        before = GatherBefore(line, i, window);
        filled = before + GatherFrom(line, size, i, window + before);
      }
      bool formed = false;
      ForEachOverJunction(window, before, filled, [&](Literal, std::size_t) { formed = true; });
      if (formed) return false;
    }
    return true;
  }

  // Cuts line[0, size) and returns the new size.
  std::size_t Apply(char* line, std::size_t size) const {
    if (count_ == 0) return size;
    std::size_t kept = cuts_[0].begin;
    for (int i = 0; i < count_; ++i) {
      for (char byte : cuts_[i].replacement()) line[kept++] = byte;
      const std::size_t next = i + 1 < count_ ? cuts_[i + 1].begin : size;
      byte_blocks::MoveDown(line + kept, line + cuts_[i].end, next - cuts_[i].end);
      kept += next - cuts_[i].end;
    }
    return kept;
  }

  // Keeps in `list` the literals that are not cut, where they stand after the cuts.
  void Carry(OccurrenceList& list) const {
    std::size_t shift = 0;  // bytes removed before the entry
    int next = 0;           // the first cut that does not end before the entry
    list.Rewrite([&](const OccurrenceList::Entry& entry, std::size_t& at) {
      for (; next < count_ && cuts_[next].end <= entry.at; ++next) {
        shift += cuts_[next].end - cuts_[next].begin - cuts_[next].replacement().size();
      }
      if (next < count_ && entry.at + kLiteralText[entry.literal].size() > cuts_[next].begin) {
        return false;
      }
      at -= shift;
      return true;
    });
  }

 private:
  struct Cut {
    std::size_t begin;
    std::size_t end;
    const Edit* edit;

    std::string_view replacement() const { return edit->replacement; }
  };

  // Whether a backslash is among the last kLiteralReach bytes that stand before where cut
  // `i` was once all cuts are made.
  bool BackslashBefore(const char* line, int i, std::size_t readable) const {
    using namespace byte_blocks;
    std::size_t wanted = kLiteralReach;
    for (int j = i;; --j) {
      const std::size_t begin = j > 0 ? cuts_[j - 1].end : 0;
      const std::size_t taken = std::min(wanted, cuts_[j].begin - begin);
      const std::size_t from = cuts_[j].begin - taken;
      if ((Equal(LoadUpTo(line + from, readable - from), '\\') & FirstBytes(taken)) != 0) {
        return true;
      }
      wanted -= taken;
      if (j == 0 || wanted <= cuts_[j - 1].replacement().size()) return false;
      wanted -= cuts_[j - 1].replacement().size();  // a space, never a backslash
    }
  }

  // Fills window[0, n) with the last n <= kLiteralReach bytes that stand before where cut
  // `i` was once all cuts are made, and returns n.
  std::size_t GatherBefore(const char* line, int i, char* window) const {
    char reversed[kLiteralReach];
    std::size_t n = 0;
    for (int j = i; n < kLiteralReach; --j) {
      const std::size_t begin = j > 0 ? cuts_[j - 1].end : 0;
      for (std::size_t at = cuts_[j].begin; at > begin && n < kLiteralReach; --at) {
        reversed[n++] = line[at - 1];
      }
      if (j == 0) break;
      const std::string_view replacement = cuts_[j - 1].replacement();
      for (std::size_t k = replacement.size(); k > 0 && n < kLiteralReach; --k) {
        reversed[n++] = replacement[k - 1];
      }
    }
    for (std::size_t k = 0; k < n; ++k) window[k] = reversed[n - 1 - k];
    return n;
  }

  // Fills window[0, n) with the first n <= kLiteralReach + 1 bytes that stand from where
  // cut `i` was, its replacement first, once all cuts are made, and returns n.
  std::size_t GatherFrom(const char* line, std::size_t size, int i, char* window) const {
    constexpr std::size_t kWanted = kLiteralReach + 1;
    std::size_t n = 0;
    for (int j = i; j < count_ && n < kWanted; ++j) {
      for (std::size_t k = 0; k < cuts_[j].replacement().size() && n < kWanted; ++k) {
        window[n++] = cuts_[j].replacement()[k];
      }
      const std::size_t end = j + 1 < count_ ? cuts_[j + 1].begin : size;
      for (std::size_t at = cuts_[j].end; at < end && n < kWanted; ++at) window[n++] = line[at];
    }
    return n;
  }

  Cut cuts_[OccurrenceList::kCapacity];
  int count_ = 0;
};

constexpr Pass PassOf(const Edit* edits, std::size_t count) {
  Pass pass{edits, count, 0, {}};
  for (std::size_t i = 0; i < count; ++i) {
    pass.literals |= 1u << edits[i].literal;
    pass.edit_of[edits[i].literal] = &edits[i];
  }
  return pass;
}

}  // namespace

const Pass kFilterPass = PassOf(kFilterEdits, std::size(kFilterEdits));
const Pass kCleanUpPass = PassOf(kCleanUpEdits, std::size(kCleanUpEdits));

std::size_t ApplyPass(const Pass& pass, char* line, std::size_t size, std::size_t readable,
                      OccurrenceList& list, bool keep) {
  if (list.complete()) {
    const CutPlan plan(pass, list);
    if (plan.FormsNothing(line, size, readable)) {
      if (keep) plan.Carry(list);
      return plan.Apply(line, size);
    }
  }
  Occurrences firsts = list.firsts();
  size = EditByEdit(pass, line, size, firsts);
  if (keep) ListLiterals(line, size, list);
  return size;
}
