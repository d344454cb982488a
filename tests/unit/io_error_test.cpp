/*
 * Checks that a pending I/O result code becomes an error with its message, and that building or
 * raising that error resets the shared code to 0.
 */
#include "runtime/io_error.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeInOutError, GivesTheMapsTextAndClearsTheResult) {
  // Codes without a text of their own give "E/A-Fehler" and the signed number, as 103 and -7 do.
  // The literal for 4 is split because \xF6 would otherwise take the following f's as hex digits.
  const std::pair<std::int32_t, std::string> cases[] = {
      {2, "Datei nicht gefunden"},
      {3, "Ung\xFCltiger Dateiname"},
      {4, "Zu viele ge\xF6" "ffnete Dateien"},
      {5, "Dateizugriff verweigert"},
      {100, "Versuch hinter dem Dateiende zu lesen"},
      {101, "Zu wenig Speicherplatz"},
      {106, "Ung\xFCltige numerische Eingabe"},
      {103, "E/A-Fehler 103"},
      {104, "E/A-Fehler 104"},
      {-7, "E/A-Fehler -7"},
  };
  for (const auto& [code, text] : cases) {
    SetInOutResult(code);
    EInOutError error = MakeInOutError();
    EXPECT_EQ(error.Message(), text);
    EXPECT_EQ(error.ErrorCode(), code);
    EXPECT_STREQ(error.ClassName(), "EInOutError");
    EXPECT_EQ(InOutResult(), 0);
  }
}

TEST(IOTest, RaisesOnlyForAPendingResult) {
  // Needs a pending result of 0, which the test above leaves behind.
  EXPECT_NO_THROW(IOTest());
  SetInOutResult(5);
  try {
    IOTest();
    FAIL() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), "Dateizugriff verweigert");
    EXPECT_NE(error.Address(), nullptr);
  }
  EXPECT_EQ(InOutResult(), 0);
}

}  // namespace
