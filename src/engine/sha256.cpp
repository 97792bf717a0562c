#include "engine/sha256.h"

#include <openssl/evp.h>

#include "util/assert.h"

namespace tawn::engine {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // Only allocation can fail here; the digest itself is always available.
  TAWN_ASSERT(state_->context != nullptr);
  TAWN_ASSERT(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) {
    TAWN_ASSERT(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1);
  }
}

void Sha256::update_u32_be(std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24),
                         static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  update(std::string_view(bytes, sizeof bytes));
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  TAWN_ASSERT(EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1);
  TAWN_ASSERT(length == digest.size());
  return digest;
}

std::string format_digest_hex(const std::array<std::uint8_t, 32>& digest) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return text;
}

}  // namespace tawn::engine
