#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tawn::engine {

// How the compression rounds run: with the processor's SHA instructions where it has them
// (x86-64), else portably; the digest is the same.
enum class Sha256Rounds : std::uint8_t { Fastest, Portable };

// An incremental SHA-256 digest (FIPS 180-4): feed byte slices with `update`, then take the
// digest once with `finish`. Holds its whole state inline; nothing is allocated.
class Sha256 {
 public:
  explicit Sha256(Sha256Rounds rounds = Sha256Rounds::Fastest);
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Feeds `value` as four big-endian bytes.
  void update_u32_be(std::uint32_t value);
  // Pads the message and returns its digest; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  // Runs the rounds over `blocks` whole 64-byte blocks at `data`.
  void compress(const std::uint8_t* data, std::size_t blocks);

  std::array<std::uint32_t, 8> state_;
  bool hardware_rounds_ = false;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t message_bytes_ = 0;
};

// The 64 lower-case hexadecimal digits of `digest`, two per byte in order.
std::string format_digest_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace tawn::engine
