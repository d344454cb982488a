// Writes one benchmark input to standard output:
//   make_input CASE BYTES
// CASE is one of the names in main (bench/README.md says what each is); the file has the
// tool's layout (8 header lines, a body, 2 trailer lines) and about BYTES bytes. The cases
// drawn at random take their choices from a fixed seed: the same file on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
    "{\\f1\\fmodern\\fcharset0 Courier New;}}\r\n"
    "{\\colortbl ;\\red0\\green0\\blue128;}\r\n"
    "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\r\n"
    "\\pard\\sa200\\sl276\\slmult1\r\n"
    "\\lang1031\\f0\\fs22\r\n"
    "{\\info{\\title Bericht}}\r\n"
    "\\pard\r\n"
    "\\plain\r\n";
const char kTrailer[] = "\\par \r\n}\r\n";

// One WordPad-like stretch: a heading, paragraphs broken over lines that begin with text,
// switches and escapes inside, an emptied line, an empty line.
const char* const kParagraphs[] = {
    "\\pard\\li0\\fi0 \\ul1 Kapitel \\'dcbersicht\\ul0 \\par \r\n",
    "\\pard\\f1 \\b0 Der Bericht f\\'fcr das Jahr beschreibt, \\i1 wie\\i0  die Arbeit "
    "\\fs24 verlief und\r\n"
    "welche Ziele erreicht wurden; die Gr\\'fc\\'dfe der Aufgabe war bekannt, die \\i1 "
    "Mittel\\i0  knapp,\r\n"
    "und doch ist vieles gelungen.\\par \r\n",
    "\\b Ergebnis:\\b0  \\i1 gut\\i0 , mit \\'e4hnlichen Zahlen wie im Vorjahr\\par \r\n",
    "\\i1 \\i0 \r\n",
    "\r\n",
    "\\pard\\fs24 Dank an alle, die mitgeholfen haben; ohne sie w\\'e4re es nicht "
    "gegangen, und wir\r\n"
    "freuen uns auf das n\\'e4chste Jahr.\\par \\par \r\n",
    "\\ul1 Anhang\\ul0 \\par \r\n",
};

void Put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Writes `piece` until about `bytes` bytes are out, in large writes.
void Repeat(const std::string& piece, long long bytes) {
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += piece;
  long long out = 0;
  for (; out + static_cast<long long>(chunk.size()) <= bytes; out += chunk.size()) Put(chunk);
  for (; out < bytes; out += piece.size()) Put(piece);
}

// A line of `\a`, then `head` k times and `tail` k times, about `bytes` bytes in all: each
// removal of head + tail joins the next head and tail into a new occurrence, k deep.
void Nesting(const std::string& head, const std::string& tail, long long bytes) {
  const long long k = bytes / static_cast<long long>(head.size() + tail.size());
  Put("\\a");
  Repeat(head, k * static_cast<long long>(head.size()));
  Repeat(tail, k * static_cast<long long>(tail.size()));
  Put("\r\n");
}

// The random cases' choices: xorshift64*, seeded per case, the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  /// 0 to n - 1.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>((Next() >> 11) % n); }
  /// low to high, both included.
  std::size_t Between(std::size_t low, std::size_t high) { return low + Below(high - low + 1); }
  /// True in `percent` of the calls.
  bool Percent(unsigned percent) { return Below(100) < percent; }
  template <std::size_t kCount>
  const char* Pick(const char* const (&choices)[kCount]) {
    return choices[Below(kCount)];
  }

 private:
  std::uint64_t state_;
};

// Collects a generated body and writes it in large pieces, up to about `bytes` in all.
class Out {
 public:
  explicit Out(long long bytes) : left_(bytes) {}
  ~Out() { Put(text_); }
  bool Full() const { return left_ <= static_cast<long long>(text_.size()); }
  std::string& text() { return text_; }
  void Flush() {
    if (text_.size() < (1u << 20)) return;
    Put(text_);
    left_ -= static_cast<long long>(text_.size());
    text_.clear();
  }

 private:
  long long left_;
  std::string text_;
};

// Word lengths as in running text: many short words, a few long ones.
const unsigned char kWordLengths[] = {1, 2, 2, 3, 3, 3, 3, 4,  4,  4,  5,  5,  5, 6,
                                      6, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 15, 18};
const char* const kEscapes[] = {"\\'e4", "\\'f6", "\\'fc", "\\'df", "\\'c4", "\\'e9", "\\'b7"};
const char* const kPunctuation[] = {",", ".", ";", ":", "?", "!", ")", "\""};

// A word of letters; with `escape_percent`, a letter may be an escape such as \'e4.
void Word(Random& random, std::string& text, unsigned escape_percent) {
  const std::size_t length = kWordLengths[random.Below(sizeof kWordLengths)];
  for (std::size_t i = 0; i < length; ++i) {
    if (escape_percent != 0 && random.Percent(escape_percent)) {
      text += random.Pick(kEscapes);
      continue;
    }
    const char first = i == 0 && random.Percent(20) ? 'A' : 'a';
    text += static_cast<char>(first + random.Below(26));
  }
}

// Lines of about 33 bytes (6 to 82 with the CR LF) of words, each beginning with something
// other than a backslash (a letter mostly, else a digit, a space, a bracket, a brace): all
// but the first join the line above.
void JoinedLines(long long bytes) {
  Random random(0x6a6f696e6564);
  Out out(bytes);
  out.text() = "\\pard\\plain\\f0 Anfang\r\n";
  const char* const kOtherStarts[] = {"1", "2", " ", "(", "{", "-", "\"", "3."};
  while (!out.Full()) {
    std::string& text = out.text();
    const std::size_t end = text.size() + random.Between(4, 48);
    if (random.Percent(10)) text += random.Pick(kOtherStarts);
    Word(random, text, 3);
    while (text.size() < end) {
      if (random.Percent(10)) text += random.Pick(kPunctuation);
      text += ' ';
      Word(random, text, 3);
    }
    if (random.Percent(30)) text += ' ';
    text += "\r\n";
    out.Flush();
  }
}

// Control words that stay in the output, as word processors write them.
const char* const kStaying[] = {
    "\\b ",          "\\b0 ",       "\\cf2 ",
    "\\cf0 ",        "\\lang1031 ", "\\lang1033\\langfe1031 ",
    "\\ul ",         "\\ulnone ",   "\\tab ",
    "\\f2 ",         "\\fs20 ",     "\\fs28 ",
    "\\i ",          "\\super ",    "\\nosupersub ",
    "\\highlight3 ", "\\~",         "\\-",
    "\\{",           "\\}",         "\\\\",
    "\\u8222?",      "\\line ",     "\\cf1\\lang1031 ",
};
// Paragraph starts: most stay, one is replaced (its first occurrence in a line).
const char* const kParagraphStarts[] = {
    "\\pard\\plain\\f0\\fs22\\lang1031 ",
    "\\pard\\sa120\\sl276\\slmult1\\cf2 ",
    "\\pard\\li720\\fi-360{\\pntext\\f2\\'b7\\tab}",
    "\\pard\\qc\\b ",
    "\\pard\\li0\\fi0 \\ul1 ",
    "\\pard\\f1 \\b0",
    "\\pard ",
};
// Texts that a conversion removes or replaces, put in now and then.
const char* const kEdited[] = {"\\i0 ", "\\i1 ", "\\fs24 ", "\\i1 ", "\\i0 ", "\\f1 \\b0"};
const char* const kParagraphEnds[] = {"\\par ", "\\par", "\\ul0 \\par ", "\\par \\par ",
                                      "\\par\r\n\\par "};
const char* const kLineEnds[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n",
                                 "\r\n", "\r\n", "\n",   "\r"};

// Paragraphs like the bodies of word processors' files: irregular words, control words
// and groups that stay, escapes, now and then a text that is removed or replaced; lines
// broken at 40 to 250 bytes, so that some begin with text (joined) and some with a
// control word; now and then an empty or emptied line.
void Documents(long long bytes) {
  Random random(0x646f6373);
  Out out(bytes);
  std::size_t line_start = 0;
  std::size_t line_end = 0;
  while (!out.Full()) {
    std::string& text = out.text();
    text += random.Pick(kParagraphStarts);
    const std::size_t paragraph_end = text.size() + random.Between(20, 1500);
    int open_groups = 0;
    while (text.size() < paragraph_end) {
      if (text.size() >= line_end) {
        text += random.Pick(kLineEnds);
        line_start = text.size();
        line_end = line_start + random.Between(40, 250);
      } else if (text.size() != line_start) {
        text += ' ';
      }
      const std::size_t choice = random.Below(100);
      if (choice < 70) {
        Word(random, text, 4);
        if (random.Percent(12)) text += random.Pick(kPunctuation);
      } else if (choice < 88) {
        text += random.Pick(kStaying);
        Word(random, text, 4);
      } else if (choice < 93) {
        text += "{\\b ";
        ++open_groups;
        Word(random, text, 4);
      } else if (choice < 96 && open_groups > 0) {
        Word(random, text, 4);
        text += '}';
        --open_groups;
      } else {
        text += random.Pick(kEdited);
        Word(random, text, 4);
      }
    }
    for (; open_groups > 0; --open_groups) text += '}';
    text += random.Pick(kParagraphEnds);
    if (random.Percent(5)) text += random.Percent(50) ? "\r\n" : "\r\n\\i1 \\i0 ";
    text += random.Pick(kLineEnds);
    line_start = text.size();
    line_end = line_start + random.Between(40, 250);
    out.Flush();
  }
}

// Beginnings of the texts that a conversion edits, each followed at once by a backslash.
const char* const kPartials[] = {"\\pa",   "\\ul0 ", "\\li0\\fi0 \\ul", "\\f1 ", "\\fs2",
                                 "\\i",    "\\i1",   "\\ul0 \\pa",      "\\li0", "\\f1 \\b",
                                 "\\fs24", "\\par"};
const char* const kFollowing[] = {"\\cf2 ", "\\lang1031 ", "\\b ", "\\f0 ", "\\cf2", "\\'e4"};

// Lines like "\f1 \fs24 Text \f1 \cf2 mehr": a partial text followed by a backslash in
// every line, between words.
void PartialLines(long long bytes) {
  Random random(0x7061727431);
  Out out(bytes);
  while (!out.Full()) {
    std::string& text = out.text();
    const std::size_t end = text.size() + random.Between(20, 90);
    while (text.size() < end) {
      text += random.Pick(kPartials);
      text += random.Pick(kFollowing);
      Word(random, text, 0);
      text += ' ';
    }
    text += "\r\n";
    out.Flush();
  }
}

// Lines of 60 to 3000 bytes of partial texts back to back ("\pa\ul0 \f1 \f1 ..."): each
// followed by the next one's backslash.
void Partials(long long bytes) {
  Random random(0x7061727432);
  Out out(bytes);
  while (!out.Full()) {
    std::string& text = out.text();
    const std::size_t end = text.size() + random.Between(60, 3000);
    // Runs of one text and mixes of them.
    const char* const repeated = random.Pick(kPartials);
    const bool mixed = random.Percent(50);
    while (text.size() < end) text += mixed ? random.Pick(kPartials) : repeated;
    text += "\r\n";
    out.Flush();
  }
}

// Escaped backslashes: "\\a", "\\\\ab", ... in lines of 10 to 2000 bytes, and lines of
// nothing but backslashes (1 to 5000 of them).
void Backslashes(long long bytes, bool only_backslashes) {
  Random random(only_backslashes ? 0x5c5c5c : 0x5c5c61);
  Out out(bytes);
  while (!out.Full()) {
    std::string& text = out.text();
    if (only_backslashes) {
      text.append(random.Between(1, 5000), '\\');
    } else {
      const std::size_t end = text.size() + random.Between(10, 2000);
      while (text.size() < end) {
        text.append(2 * random.Between(1, 3), '\\');
        text.append(random.Between(1, 4), static_cast<char>('a' + random.Below(26)));
        if (random.Percent(20)) text += ' ';
      }
    }
    text += "\r\n";
    out.Flush();
  }
}

// Texts that a removal forms, such as "\fs2\i0 4 ", which leaves "\fs24 ".
const char* const kFormed[] = {
    "\\fs2\\i0 4 ",   "\\fs\\i1 24 ",      "\\f\\i0 s24 ",           "\\\\i0 i0 ", "\\pa\\i0 r ",
    "\\f1 \\i1 \\b0", "\\ul0 \\i0 \\par ", "\\li0\\fi0 \\i1 \\ul1 ", "\\i\\i0 1 "};

// Lines of 20 to 2000 bytes of formed texts, now and then a word between them.
void Formed(long long bytes) {
  Random random(0x666f726d);
  Out out(bytes);
  while (!out.Full()) {
    std::string& text = out.text();
    const std::size_t end = text.size() + random.Between(20, 2000);
    const char* const repeated = random.Pick(kFormed);
    const bool mixed = random.Percent(50);
    while (text.size() < end) {
      text += mixed ? random.Pick(kFormed) : repeated;
      if (random.Percent(10)) Word(random, text, 0);
    }
    text += "\r\n";
    out.Flush();
  }
}

// Runs of 1 to 40 empty lines (CR LF, some LF or CR alone) between short lines.
void EmptyLines(long long bytes) {
  Random random(0x656d707479);
  Out out(bytes);
  while (!out.Full()) {
    std::string& text = out.text();
    text += random.Percent(50) ? "\\par" : "\\b x";
    text += "\r\n";
    for (std::size_t run = random.Between(1, 40); run > 0; --run) {
      const std::size_t end = random.Below(10);
      text += end < 8 ? "\r\n" : end == 8 ? "\n" : "\r";
    }
    out.Flush();
  }
}

// Short lines, each ended by `line_end` alone: half of them a control word alone ("\a"),
// the others 1 to 30 bytes, most beginning with a control word, some with text.
void LinesEndedBy(long long bytes, const char* line_end) {
  Random random(static_cast<unsigned char>(*line_end));
  Out out(bytes);
  const char* const kAlone[] = {"\\a", "\\par", "\\b", "\\cf2", "\\pard", "\\i0", "\\ul0"};
  const char* const kStarts[] = {"\\a", "\\par", "\\b ", "\\cf2 ", "\\i0 ", "\\fs24 ", "\\pard "};
  // The first line with content begins with a backslash once filtered, as the tool
  // requires.
  out.text() = "\\pard";
  out.text() += line_end;
  while (!out.Full()) {
    std::string& text = out.text();
    if (random.Percent(50)) {
      text += random.Pick(kAlone);
    } else {
      const std::size_t end = text.size() + random.Between(1, 30);
      if (random.Percent(80)) text += random.Pick(kStarts);
      while (text.size() < end) {
        Word(random, text, 3);
        text += ' ';
      }
    }
    text += line_end;
    out.Flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_input CASE BYTES\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long long bytes =
      std::atoll(argv[2]) - static_cast<long long>(sizeof kHeader + sizeof kTrailer - 2);
  Put(kHeader);
  if (kind == "realistic") {
    std::string stretch;
    for (const char* paragraph : kParagraphs) stretch += paragraph;
    Repeat(stretch, bytes);
  } else if (kind == "continuation") {
    Put("\\pard Anfang\r\n");
    Repeat("und so geht der Text weiter, Zeile um Zeile, mit \\'e4 und \\'fc darin\r\n", bytes);
  } else if (kind == "cascade") {
    Nesting("\\i", "0 ", bytes);
  } else if (kind == "cascade_i1") {
    Nesting("\\i", "1 ", bytes);
  } else if (kind == "cascade_fs24") {
    Nesting("\\f", "s24 ", bytes);
  } else if (kind == "many_fs24") {
    Put("\\a");
    Repeat("x\\fs24 ", bytes);
    Put("\r\n");
  } else if (kind == "short_lines") {
    Repeat("\\a\r\n", bytes);
  } else if (kind == "joined") {
    JoinedLines(bytes);
  } else if (kind == "documents") {
    Documents(bytes);
  } else if (kind == "partial_lines") {
    PartialLines(bytes);
  } else if (kind == "partials") {
    Partials(bytes);
  } else if (kind == "escaped") {
    Backslashes(bytes, false);
  } else if (kind == "backslashes") {
    Backslashes(bytes, true);
  } else if (kind == "formed") {
    Formed(bytes);
  } else if (kind == "empty_lines") {
    EmptyLines(bytes);
  } else if (kind == "lf_lines") {
    LinesEndedBy(bytes, "\n");
  } else if (kind == "cr_lines") {
    LinesEndedBy(bytes, "\r");
  } else {
    std::fprintf(stderr, "make_input: unknown case %s\n", kind.c_str());
    return 2;
  }
  Put(kTrailer);
  return std::ferror(stdout) ? 1 : 0;
}
