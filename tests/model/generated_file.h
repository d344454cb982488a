// Files made of the converter's literals, their fragments, ordinary text and every kind
// of line end, for comparing the converter with the literal passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

/// Where a generated file takes its choices from.
class Choices {
 public:
  /// A number in [0, bound), bound > 0.
  virtual unsigned Next(unsigned bound) = 0;

 protected:
  ~Choices() = default;
};

/// Choices from a seeded generator: the same seed gives the same file everywhere.
class SeededChoices : public Choices {
 public:
  explicit SeededChoices(std::uint32_t seed) : engine_(seed) {}
  unsigned Next(unsigned bound) override { return static_cast<unsigned>(engine_() % bound); }

 private:
  std::mt19937 engine_;
};

/// Choices read from bytes (a fuzzer's input); 0 once they are used up.
class ByteChoices : public Choices {
 public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned Next(unsigned bound) override {
    return pos_ < size_ ? static_cast<unsigned>(data_[pos_++] % bound) : 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// A file of about the expected layout: mostly 8 header lines, a body and 2 trailer
/// lines, but also too few lines, leading continuations, emptied lines and NUL bytes.
std::string GeneratedFile(Choices& choices);
