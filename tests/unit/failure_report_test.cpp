/*
 * Compares the text of FormatFailureReport, byte for byte in most cases, for made-up exceptions
 * and addresses. The platform layer is started once for the suite, and the expected module name is
 * taken from the running program, so the tests hold whatever the executable is called.
 */
#include "driver/failure_report.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

class FailureReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "rtflines_unit_tests";
    static char* argv[] = {name, nullptr};
    platform::Startup(1, argv);
  }
  static const void* At(std::uintptr_t offset) {
    // The report shows the distance from the image base, so adding the base here makes 0x1A2B come
    // out as 00001A2B wherever the program is loaded.
    return reinterpret_cast<const void*>(platform::ImageBase() + offset);
  }
  static std::string Module() {
    std::string path = platform::ExecutablePath();
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    return path.substr(path.find_last_of("\\/") + 1);
  }
};

TEST_F(FailureReport, ClassModuleAddressLineFeedMessagePeriod) {
  EStringListError error("Der Index der Liste \xFC" "berschreitet das Maximum (-1)");
  EXPECT_EQ(FormatFailureReport(error, At(0x1A2B)),
            "Exception EStringListError in Modul " + Module() + " bei 00001A2B.\n"
            "Der Index der Liste \xFC" "berschreitet das Maximum (-1).");
}

TEST_F(FailureReport, AddsNoSecondPeriodAndNoneToAnEmptyMessage) {
  EXPECT_EQ(FormatFailureReport(EWriteError("Schon ein Punkt."), At(0xFFFFFFF)),
            "Exception EWriteError in Modul " + Module() + " bei 0FFFFFFF.\nSchon ein Punkt.");
  EXPECT_EQ(FormatFailureReport(EFOpenError(""), At(0)),
            "Exception EFOpenError in Modul " + Module() + " bei 00000000.\n");
}

TEST_F(FailureReport, KeepsPercentSignsAndStopsAt1023Bytes) {
  EFOpenError percent("Datei %s%d.rtf kann nicht ge\xF6" "ffnet werden");
  EXPECT_NE(FormatFailureReport(percent, At(1)).find("Datei %s%d.rtf kann"), std::string::npos);
  EFOpenError long_name(std::string(2000, 'x'));
  EXPECT_EQ(FormatFailureReport(long_name, At(1)).size(), 1023u);
}

}  // namespace
