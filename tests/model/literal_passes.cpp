/*
 * Converts a whole file in memory with plain list and string steps: cut it into lines, drop eight
 * at the front and two at the end, remove markers, join continuations to the line before, remove
 * further literals, end each remaining line with CR LF. The order matters, since a pass sees only
 * what the earlier ones left. An index out of range throws ListIndexError, which LiteralPasses
 * turns into the error text, so partial output is lost.
 */
#include "model/literal_passes.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The index error of the line list; its message is formed only at the top.
struct ListIndexError {
  int index;
};

// An unsorted line list: every get, put and delete checks its index.
class LineList {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  std::string Get(int index) const {
    Check(index);
    return entries_[static_cast<std::size_t>(index)];
  }
  void Put(int index, std::string entry) {
    Check(index);
    entries_[static_cast<std::size_t>(index)] = std::move(entry);
  }
  void Add(std::string entry) { entries_.push_back(std::move(entry)); }
  void Delete(int index) {
    Check(index);
    entries_.erase(entries_.begin() + index);
  }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) throw ListIndexError{index};
  }
  std::vector<std::string> entries_;
};

// Position search: 1-based position of the leftmost occurrence, 0 when there is none.
int Pos(const std::string& text, const std::string& s) {
  if (text.empty() || s.empty() || text.size() > s.size()) return 0;
  for (std::size_t p = 0; p + text.size() <= s.size(); ++p) {
    bool same = true;
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (s[p + k] != text[k]) same = false;
    }
    if (same) return static_cast<int>(p) + 1;
  }
  return 0;
}

// Each search starts again at the first byte, so an occurrence formed by a removal goes too: in
// "\i\i0 0 " the inner "\i0 " goes, the rest closes up to "\i0 " and goes as well.
void DeleteAll(std::string& s, const std::string& text) {
  for (int p = Pos(text, s); p != 0; p = Pos(text, s)) {
    s.erase(static_cast<std::size_t>(p) - 1, text.size());
  }
}

void ReplaceFirst(std::string& s, const std::string& text, const std::string& replacement) {
  int p = Pos(text, s);
  if (p == 0) return;
  std::size_t at = static_cast<std::size_t>(p) - 1;
  s = s.substr(0, at) + replacement + s.substr(at + text.size());
}

void Load(LineList& list, std::string_view data) {
  std::size_t i = 0;
  const std::size_t n = data.size();
  // A NUL ends the load. CR, LF and CR LF each end one line, LF CR ends two, and a line end
  // closing the data adds no empty line after it.
  while (i < n && data[i] != '\0') {
    std::size_t start = i;
    while (i < n && data[i] != '\r' && data[i] != '\n' && data[i] != '\0') ++i;
    list.Add(std::string(data.substr(start, i - start)));
    if (i < n && data[i] == '\r') ++i;
    if (i < n && data[i] == '\n') ++i;
  }
}

std::string LiteralConvert(std::string_view file) {
  LineList source;
  Load(source, file);
  LineList result;

  // With five lines the sixth Delete(0) throws index 0; with nine, one line outlives the header
  // and the second delete from the end throws -1.
  for (int n = 0; n < 8; ++n) source.Delete(0);
  for (int n = 0; n < 2; ++n) source.Delete(source.Count() - 1);

  for (int i = 0; i < source.Count(); ++i) {
    if (source.Get(i).empty()) continue;
    std::string line = source.Get(i);
    DeleteAll(line, "\\i0 ");
    DeleteAll(line, "\\i1 ");
    result.Add(line);
  }

  const int start = result.Count() - 1;
  // Going down lets chains collapse: "\a", "x", "y" become "\a", "xy", then "\axy". A first line
  // without a backslash asks for index -1 and throws.
  for (int i = start; i >= 0; --i) {
    if (result.Get(i).empty()) {
      result.Delete(i);
    } else if (result.Get(i)[0] != '\\') {
      result.Put(i - 1, result.Get(i - 1) + result.Get(i));
      result.Delete(i);
    }
  }

  for (int i = 0; i < result.Count(); ++i) {
    std::string line = result.Get(i);
    ReplaceFirst(line, "\\ul0 \\par ", "");
    ReplaceFirst(line, "\\par ", "");
    DeleteAll(line, "\\fs24 ");
    ReplaceFirst(line, "\\f1 \\b0", " ");
    ReplaceFirst(line, "\\li0\\fi0 \\ul1 ", "");
    result.Put(i, line);
  }

  std::string text;
  for (int i = 0; i < result.Count(); ++i) text += result.Get(i) + "\r\n";
  return text;
}

}  // namespace

bool operator==(const Outcome& a, const Outcome& b) {
  return a.error == b.error && a.text == b.text;
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
  if (outcome.error.empty()) {
    *out << "text \"" << Escaped(outcome.text) << "\"";
  } else {
    *out << "error \"" << Escaped(outcome.error) << "\"";
  }
}

std::string Escaped(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Room for the backslash, the x, two digits and the closing NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

Outcome LiteralPasses(std::string_view file) {
  try {
    return Outcome{"", LiteralConvert(file)};
  } catch (const ListIndexError& error) {
    return Outcome{"EStringListError: Der Index der Liste \xFC" "berschreitet das Maximum (" +
                       std::to_string(error.index) + ")",
                   ""};
  }
}
