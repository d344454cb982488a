// The edits of one line by one pass.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/literals.h"

/// One edit of a pass: its literal, and whether every occurrence goes or only the first,
/// which `replacement` (no longer than the literal) then takes the place of.
struct Edit {
  Literal literal;
  bool every;
  std::string_view replacement;
};

/// A pass: edits applied in turn, each searching the line as the edits before it left it.
struct Pass {
  const Edit* edits;
  std::size_t count;
  unsigned literals;                   // the bits of the literals it edits
  const Edit* edit_of[kLiteralCount];  // the edit of each literal, or none
};

/// The filter pass: every "\i0 ", then every "\i1 ".
extern const Pass kFilterPass;
/// The clean-up pass: the first "\ul0 \par ", the first "\par ", every "\fs24 ", the first
/// "\f1 \b0" (which becomes a space), the first "\li0\fi0 \ul1 ".
extern const Pass kCleanUpPass;

/// Applies `pass` to line[0, size) in place, exactly as its edits in turn would, also
/// where an edit forms a new occurrence, and returns the new size. `list` holds the
/// line's literals; `readable` bytes from `line` on may be read (at least `size`). When
/// `keep` is set, `list` holds the edited line's literals afterwards.
std::size_t ApplyPass(const Pass& pass, char* line, std::size_t size, std::size_t readable,
                      OccurrenceList& list, bool keep);
