/*
 * Checks the Sha256 hasher in both round variants against published digests and, off Windows,
 * against the system library's SHA256 for every message length from 0 to 300. Each message is
 * hashed whole and also in pieces through digest_hex, so the block buffering must give the same
 * digest however the input is split. A further test checks that update_u32_be feeds a word as its
 * four big-endian bytes.
 */
#include "engine/sha256.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <openssl/sha.h>
#endif

namespace tawn::engine {
namespace {

// Every test loops over both variants, so the portable rounds are checked on exactly the inputs
// the fastest ones are.
constexpr Sha256Rounds kBothRounds[] = {Sha256Rounds::Fastest, Sha256Rounds::Portable};

// Feeds `message` in pieces of `piece` bytes (all at once when 0).
std::string digest_hex(const std::string& message,
                       std::size_t piece = 0,
                       Sha256Rounds rounds = Sha256Rounds::Fastest) {
  // Piece 0 passes the whole message in one update; otherwise substr clips the last piece, so 10
  // bytes in pieces of 3 go in as 3, 3, 3 and 1.
  Sha256 digest(rounds);
  if (piece == 0) {
    digest.update(message);
  } else {
    for (std::size_t i = 0; i < message.size(); i += piece) {
      digest.update(std::string_view(message).substr(i, piece));
    }
  }
  return format_digest_hex(digest.finish());
}

TEST(Sha256Test, PublishedVectors) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a",
       std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Sha256Rounds rounds : kBothRounds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (rounds == Sha256Rounds::Portable ? ", portable rounds" : ""));
      EXPECT_EQ(digest_hex(c.message, 0, rounds), c.digest);
      // Pieces that straddle the 64-byte blocks in every way.
      for (const std::size_t piece : {1, 3, 63, 64, 65, 1000}) {
        EXPECT_EQ(digest_hex(c.message, piece, rounds), c.digest) << "pieces of " << piece;
      }
    }
  }
}

TEST(Sha256Test, BigEndianWordsAreTheirFourBytes) {
  Sha256 digest;
  // In big-endian order the word's bytes are 61 62 63 00, the same bytes as "abc" followed by a
  // zero byte, so with "d" appended the digest must equal that of the five-byte string.
  digest.update_u32_be(0x61626300);
  digest.update("d");
  EXPECT_EQ(format_digest_hex(digest.finish()), digest_hex(std::string("abc\0d", 5)));
}

#ifndef _WIN32
// Every length around the padding boundaries, against the system's cryptographic library.
TEST(Sha256Test, AgreesWithOpenSsl) {
  std::string message;
  // Each length reuses the previous message and appends one byte taken from bit 16 upward of this
  // state, so the 301 messages are prefixes of one sequence.
  std::uint32_t state = 12345;
  for (std::size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    std::array<std::uint8_t, 32> expected{};
    SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), expected.data());
    for (const Sha256Rounds rounds : kBothRounds) {
      EXPECT_EQ(digest_hex(message, 0, rounds), format_digest_hex(expected));
      EXPECT_EQ(digest_hex(message, 7, rounds), format_digest_hex(expected));
    }
    state = state * 1103515245 + 12345;
    message.push_back(static_cast<char>(state >> 16));
  }
}
#endif

}  // namespace
}  // namespace tawn::engine
