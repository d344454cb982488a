#include "runtime/console.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "runtime/io_error.h"

namespace {

constexpr std::size_t kBufferSize = 128;
constexpr char kEndOfFile = '\x1A';

class StdOutput {
 public:
  void Write(const char* data, std::size_t size) {
    if (!Open()) return;
    while (size > 0) {
      std::size_t take = std::min(size, kBufferSize - used_);
      std::memcpy(buffer_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ == kBufferSize && !WriteOut()) return;
    }
  }

  void Flush() {
    if (Open() && kind_ == platform::StreamKind::kCharDevice) WriteOut();
  }

  void Close() {
    if (opened_) WriteOut();
    opened_ = false;
  }

 private:
  bool Open() {
    if (opened_) return true;
    kind_ = platform::KindOf(platform::StdStream::kOutput);
    if (kind_ == platform::StreamKind::kNone) {
      SetInOutResult(kOutputNotOpen);
      return false;
    }
    opened_ = true;
    return true;
  }

  // On failure the buffered bytes are dropped and the I/O result holds the error.
  bool WriteOut() {
    std::size_t done = 0;
    while (done < used_) {
      std::size_t written = 0;
      platform::ErrorCode error = 0;
      if (!platform::WriteStd(buffer_ + done, used_ - done, written, error) || written == 0) {
        SetInOutResult(error != 0 ? error : kOutputNotOpen);
        used_ = 0;
        return false;
      }
      done += written;
    }
    used_ = 0;
    return true;
  }

  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  bool opened_ = false;
  platform::StreamKind kind_ = platform::StreamKind::kNone;
};

class StdInput {
 public:
  std::string ReadLine() {
    std::string line;
    if (!Open()) return line;
    for (;;) {
      if (next_ == end_ && !Fill()) return line;
      if (skip_line_feed_) {
        skip_line_feed_ = false;
        if (buffer_[next_] == '\n') ++next_;
        continue;
      }
      const char* begin = buffer_ + next_;
      const char* stop = begin;
      const char* limit = buffer_ + end_;
      while (stop < limit && *stop != '\r' && *stop != '\n' && *stop != kEndOfFile) ++stop;
      line.append(begin, stop);
      next_ = static_cast<std::size_t>(stop - buffer_);
      if (stop == limit) continue;
      if (*stop == kEndOfFile) return line;  // stays for a later read, as the end of input
      ++next_;
      // The LF of a CR LF is dropped when it is already here; otherwise it is dropped by
      // the next read, so that a CR at the end of a block never waits for more input.
      if (*stop == '\r') {
        if (next_ < end_) {
          if (buffer_[next_] == '\n') ++next_;
        } else {
          skip_line_feed_ = true;
        }
      }
      return line;
    }
  }

  // A closed stream keeps nothing of what it had read: opened again, it starts afresh.
  void Close() {
    opened_ = false;
    next_ = end_ = 0;
    at_end_ = skip_line_feed_ = false;
  }

 private:
  bool Open() {
    if (opened_) return true;
    if (platform::KindOf(platform::StdStream::kInput) == platform::StreamKind::kNone) {
      SetInOutResult(kInputNotOpen);
      return false;
    }
    opened_ = true;
    return true;
  }

  // False at the end of input, and when the read failed (the I/O result then says why).
  bool Fill() {
    if (at_end_) return false;
    std::size_t got = 0;
    platform::ErrorCode error = 0;
    if (!platform::ReadStd(buffer_, kBufferSize, got, error)) {
      SetInOutResult(error);
      return false;
    }
    next_ = 0;
    end_ = got;
    at_end_ = got == 0;
    return got != 0;
  }

  char buffer_[kBufferSize];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool opened_ = false;
  bool at_end_ = false;
  bool skip_line_feed_ = false;
};

StdOutput g_output;
StdInput g_input;

}  // namespace

namespace console {

void Write(std::string_view text) { g_output.Write(text.data(), text.size()); }

void WriteLine(std::string_view text) {
  g_output.Write(text.data(), text.size());
  g_output.Write("\r\n", 2);
  g_output.Flush();
}

void Flush() { g_output.Flush(); }

std::string ReadLine() { return g_input.ReadLine(); }

}  // namespace console

void OrderlyEnd(int exit_status) {
  g_input.Close();
  g_output.Close();
  platform::ExitProcess(exit_status);
}
