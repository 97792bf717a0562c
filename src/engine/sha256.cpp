/*
 * Computes SHA-256 digests incrementally, buffering input into 64-byte blocks that are compressed
 * either by portable C++ rounds or, on x86-64 processors reporting SSSE3, SSE4.1 and SHA support,
 * by the SHA instruction rounds. `update` fills a partial block in `pending_`, passes whole blocks
 * straight to `compress`, and keeps the remainder for the next call. `finish` pads through
 * `update` itself, so the padding closes the final blocks, and then writes the eight state words
 * out big-endian. The choice of round implementation is made once per object in the constructor.
 */
#include "engine/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define TAWN_SHA256_X86 1
#endif

namespace tawn::engine {

namespace {

// Round t adds entry t; the hardware path loads four entries at a time from index 4 * i, so the
// array must stay contiguous and in order.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Loaded into `state_` by the constructor and never restored, which is why an object cannot hash a
// second message after `finish`.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `bits` must be 1 to 31, since 0 would shift by 32; every caller passes a constant from 2 to 25.
constexpr std::uint32_t rotate_right(std::uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

// Reads a big-endian word: bytes 01 02 03 04 give 0x01020304.
std::uint32_t load_be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Compresses exactly one 64-byte block into `state`, expanding its 16 input words into a 64-word
// schedule first.
void compress_portable(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> schedule{};
  for (std::size_t t = 0; t < 16; ++t) {
    schedule[t] = load_be32(block + 4 * t);
  }
  // Each later word mixes the words 16, 15, 7 and 2 places back, so the words must be filled in
  // increasing t.
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t w15 = schedule[t - 15];
    const std::uint32_t w2 = schedule[t - 2];
    const std::uint32_t s0 = rotate_right(w15, 7) ^ rotate_right(w15, 18) ^ (w15 >> 3);
    const std::uint32_t s1 = rotate_right(w2, 17) ^ rotate_right(w2, 19) ^ (w2 >> 10);
    schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
  }
  // The rounds work on copies; the results are added back into `state` only after all 64 rounds.
  auto [a, b, c, d, e, f, g, h] = state;
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + schedule[t];
    const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> rounds = {a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < state.size(); ++i) {
    state[i] += rounds[i];
  }
}

#ifdef TAWN_SHA256_X86
// SSSE3, SSE4.1 and the SHA extensions, as the processor reports them.
bool has_sha_instructions() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0) {
    return false;
  }
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}

// The rounds with the SHA instructions, which keep the state as the word pairs ABEF and CDGH
// and take the schedule four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_instructions(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* data, std::size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  // The SHA round instruction wants the state split as ABEF and CDGH, so the eight words are
  // rearranged once here and restored after the last block.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  // The state before each block is kept so that it can be added back after that block's 64 rounds.
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[16];
    for (std::size_t i = 0; i < 16; ++i) {
      if (i < 4) {
        words[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
      } else {
        // From the fifth group on, four schedule words are derived from the previous four groups,
        // the same recurrence as the portable loop.
        const __m128i sigma0 = _mm_sha256msg1_epu32(words[i - 4], words[i - 3]);
        const __m128i seventh = _mm_alignr_epi8(words[i - 1], words[i - 2], 4);
        words[i] = _mm_sha256msg2_epu32(_mm_add_epi32(sigma0, seventh), words[i - 1]);
      }
      __m128i message = _mm_add_epi32(
          words[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * i])));
      // Each instruction performs two rounds using the low two words of `message`; the shuffle
      // then moves the high pair down, so one i covers four rounds and 16 of them cover 64.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Converts ABEF/CDGH back to the word order of `state` before storing.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}
#endif

// `Portable` always gives false; `Fastest` gives true only when the processor check passes.
bool use_hardware_rounds(Sha256Rounds rounds) {
#ifdef TAWN_SHA256_X86
  // What the processor offers does not change while the program runs.
  static const bool available = has_sha_instructions();
  return rounds == Sha256Rounds::Fastest && available;
#else
  (void)rounds;
  return false;
#endif
}

}  // namespace

Sha256::Sha256(Sha256Rounds rounds)
    : state_(kInitialState), hardware_rounds_(use_hardware_rounds(rounds)) {}

void Sha256::compress(const std::uint8_t* data, std::size_t blocks) {
#ifdef TAWN_SHA256_X86
  // The hardware path takes all blocks in one call and keeps the rearranged state in registers
  // between them.
  if (hardware_rounds_) {
    compress_sha_instructions(state_, data, blocks);
    return;
  }
#endif
  for (; blocks > 0; --blocks, data += 64) {
    compress_portable(state_, data);
  }
}

void Sha256::update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  message_bytes_ += size;
  // First completes a partly filled block; if the input cannot fill it, everything stays in
  // `pending_` for later calls.
  if (pending_size_ != 0) {
    const std::size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) {
      return;
    }
    compress(pending_.data(), 1);
    pending_size_ = 0;
  }
  // Whole blocks straight from the input, without copying them.
  const std::size_t blocks = size / pending_.size();
  compress(data, blocks);
  data += blocks * pending_.size();
  size -= blocks * pending_.size();
  // The leftover here is always under 64 bytes, so it fits in `pending_`.
  if (size != 0) {
    std::memcpy(pending_.data(), data, size);
    pending_size_ = size;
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
  // Taken before the padding is fed, because `update` also counts the padding bytes in
  // `message_bytes_`.
  const std::uint64_t message_bits = message_bytes_ * 8;
  // One 0x80 byte, zeros up to 56 bytes into a block, then the bit length in 8 bytes.
  const std::size_t zeros = (pending_size_ < 56 ? 55 : 119) - pending_size_;
  std::array<char, 64 + 8> padding{};
  padding[0] = static_cast<char>(0x80);
  for (int i = 0; i < 8; ++i) {
    padding[1 + zeros + static_cast<std::size_t>(i)] =
        static_cast<char>(message_bits >> (56 - 8 * i));
  }
  // The padded length is always a multiple of 64, so this leaves nothing pending and the state
  // final.
  update(std::string_view(padding.data(), 1 + zeros + 8));
  std::array<std::uint8_t, 32> digest{};
  // Each state word is written most significant byte first.
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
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
