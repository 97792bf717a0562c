#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tawn::engine {

// An incremental SHA-256 digest: feed byte slices with `update`, then take the digest once
// with `finish`.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Feeds `value` as four big-endian bytes.
  void update_u32_be(std::uint32_t value);
  std::array<std::uint8_t, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The 64 lower-case hexadecimal digits of `digest`, two per byte in order.
std::string format_digest_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace tawn::engine
