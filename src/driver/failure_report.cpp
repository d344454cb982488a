/*
 * Builds the report of a run error in one static buffer and writes it to the console.
 * FormatFailureReport empties the buffer and appends the pieces in reading order, and
 * WriteFailureReport prints the resulting view. Static storage matters because RunProcess also
 * reports exhausted memory this way.
 */
#include "driver/failure_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/texts.h"

namespace {

constexpr std::size_t kReportCapacity = 1023;
constexpr std::size_t kModuleNameLimit = 260;

class FixedText {
 public:
  void Append(std::string_view text) {
    // Text beyond the remaining room is dropped without an error; once the buffer is full, later
    // pieces add nothing.
    std::size_t take = std::min(text.size(), kReportCapacity - size_);
    std::memcpy(text_ + size_, text.data(), take);
    size_ += take;
  }
  void Clear() { size_ = 0; }
  std::string_view View() const { return std::string_view(text_, size_); }

 private:
  char text_[kReportCapacity + 1];
  std::size_t size_ = 0;
};

FixedText g_report;

std::string_view ModuleName() {
  std::string_view path = platform::ExecutablePath();
  std::string_view::size_type separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
  return path.substr(0, kModuleNameLimit);
}

}  // namespace

std::string_view FormatFailureReport(const Exception& error, const void* address) {
  // Counting from the load address keeps the figure the same wherever the image is loaded:
  // 0x401A2C with a base of 0x400000 gives 00001A2C.
  std::uint32_t offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                    platform::ImageBase());
  char hex[8];
  // Filled from the last digit back, so leading zeros stay.
  for (int i = 7; i >= 0; --i, offset >>= 4) hex[i] = "0123456789ABCDEF"[offset & 0xF];

  g_report.Clear();
  g_report.Append(texts::kReportException);
  g_report.Append(error.ClassName());
  g_report.Append(texts::kReportInModule);
  g_report.Append(ModuleName());
  g_report.Append(texts::kReportAt);
  g_report.Append(std::string_view(hex, sizeof hex));
  g_report.Append(texts::kReportLineEnd);
  const std::string& message = error.Message();
  g_report.Append(message);
  if (!message.empty() && message.back() != '.') g_report.Append(".");
  return g_report.View();
}

void WriteFailureReport(const Exception& error, const void* address) {
  console::WriteLine(FormatFailureReport(error, address));
}
