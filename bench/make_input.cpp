// Writes one benchmark input to standard output:
//   make_input CASE BYTES
// CASE is realistic, continuation, cascade, cascade_i1, cascade_fs24, many_fs24 or
// short_lines; the file has the tool's layout (8 header lines, a body, 2 trailer lines) and
// about BYTES bytes.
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
  } else {
    std::fprintf(stderr, "make_input: unknown case %s\n", kind.c_str());
    return 2;
  }
  Put(kTrailer);
  return std::ferror(stdout) ? 1 : 0;
}
