// Tests of the key-protection stream cipher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "keys/cipher.h"
#include "keys/cipher_stream.h"
#include "support/hex.h"
#include "support/variants.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

// The keystream as the cipher's description reads, written for clarity: a
// vector key array, explicit modulo on every index, one addition per line.
Bytes ModelKeystream(const Bytes& key, std::size_t len, std::size_t count) {
  std::vector<unsigned> k(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(len));
  std::uint64_t acc = 0;
  std::size_t d = 0;
  Bytes out;
  for (std::size_t n = 0; n < count; ++n) {
    for (int shift = 0; shift < 8; ++shift) {
      for (int step = 0; step < 5; ++step) {
        acc = (acc + k[d]) % 0x100000000u;
        k[d] = (k[d] + k[(d + 1) % len]) % 256;
        k[d] = (k[d] + k[(d + 3) % len]) % 256;
        k[d] = (k[d] + k[(d + 4) % len]) % 256;
        d = (d + 1) % len;
      }
      acc = (acc * 2) % 0x100000000u;
    }
    out.push_back(static_cast<std::uint8_t>(acc % 256));
    acc /= 256;
  }
  return out;
}

Bytes Keystream(const Bytes& key, std::int32_t key_length, std::int16_t count) {
  Bytes buf(static_cast<std::size_t>(count > 0 ? count : 0));
  cf::ContainerCipher(buf.data(), key.data(), count, key_length);
  return buf;
}

// Keystreams computed with a separate script model of the cipher (not this
// code base), enciphering zero bytes.
struct KeystreamCase {
  const char* what;
  Bytes key;
  std::int32_t key_length;
  const char* stream;
};

TEST(ContainerCipher, FixedKeystreams) {
  Bytes counting(20);
  for (std::size_t i = 0; i < 20; ++i) counting[i] = static_cast<std::uint8_t>(i + 1);
  const KeystreamCase cases[] = {
      // The container loader's key: a 20-byte issuer label. 40 bytes cover
      // two full turns of the index over the array.
      {"issuer label", Text("Quorvalen Lab SK 000"), 20,
       "943af072244ac80880cc54de28320c8c1496d02ac4f298f6b624b24cc05a3e4eae087612425ab660"},
      // Distinct bytes 1..20 show a swapped neighbour or addition order.
      {"bytes 1 to 20", counting, 20, "767ac056c010eab6de6a4a6c4200ce90f472169236667e2e"},
      // L = 3: the neighbours d+3 and d+4 wrap onto d and d+1.
      {"three-byte key", Bytes{1, 2, 3}, 3, "d0a0704010e0b0805020f0c090603000"},
  };
  for (const auto& c : cases) {
    const Bytes want = cftest::FromHex(c.stream);
    EXPECT_EQ(cftest::ToHex(Keystream(c.key, c.key_length, static_cast<std::int16_t>(want.size()))),
              cftest::ToHex(want))
        << c.what;
  }
}

TEST(ContainerCipher, MatchesModelForEveryKeyLength) {
  std::mt19937 rng(20240611);
  for (std::size_t len = 1; len < 64; ++len) {
    Bytes key(len);
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(cftest::ToHex(Keystream(key, static_cast<std::int32_t>(len), 300)),
              cftest::ToHex(ModelKeystream(key, len, 300)))
        << "key length " << len;
  }
}

TEST(ContainerCipher, SecondCallRestoresBuffer) {
  const Bytes key = Text("Quorvalen Lab SK 000");
  Bytes plain(248);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Bytes buf = plain;
  cf::ContainerCipher(buf.data(), key.data(), 248, 20);
  EXPECT_NE(buf, plain);
  // XOR stream: the ciphertext is the plaintext XOR the keystream.
  const Bytes stream = Keystream(key, 20, 248);
  for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], plain[i] ^ stream[i]) << i;
  cf::ContainerCipher(buf.data(), key.data(), 248, 20);
  EXPECT_EQ(buf, plain);
}

TEST(ContainerCipher, TouchesExactlyCountBytes) {
  const Bytes key = Text("Quorvalen Lab SK 000");
  const Bytes full = Keystream(key, 20, 64);
  for (std::int16_t count : {1, 5, 31, 63}) {
    Bytes buf(64, 0);
    cf::ContainerCipher(buf.data(), key.data(), count, 20);
    const auto n = static_cast<std::size_t>(count);
    // The keystream starts afresh with every call, so a shorter call is a prefix.
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + count, full.begin())) << count;
    EXPECT_EQ(Bytes(buf.begin() + count, buf.end()), Bytes(64 - n, 0)) << count;
  }
}

TEST(ContainerCipher, CountsAndKeyLengthsThatDoNothing) {
  const Bytes key = Text("Quorvalen Lab SK 000");
  const struct {
    std::int16_t count;
    std::int32_t key_length;
  } cases[] = {
      {0, 20},                // empty count
      {-1, 20},               // negative count
      {-32768, 20}, {16, 0},  // key length 0 mod 64: no key bytes, no keystream
      {16, 64},     {16, -64},
  };
  for (const auto& c : cases) {
    Bytes buf(16, 0x5A);
    cf::ContainerCipher(buf.data(), key.data(), c.count, c.key_length);
    EXPECT_EQ(buf, Bytes(16, 0x5A)) << c.count << " " << c.key_length;
  }
}

TEST(ContainerCipher, KeyLengthCountsModulo64) {
  // The key array is only 20 bytes long: a key length of 84 must read no more.
  const Bytes key = Text("Quorvalen Lab SK 000");
  EXPECT_EQ(Keystream(key, 84, 100), Keystream(key, 20, 100));
  EXPECT_EQ(Keystream(key, 20 + 64 * 1000, 100), Keystream(key, 20, 100));
  // -44 is 20 modulo 64.
  EXPECT_EQ(Keystream(key, -44, 100), Keystream(key, 20, 100));
}

TEST(ContainerCipher, BufferMayAliasKey) {
  Bytes key = Text("Quorvalen Lab SK 000");
  const Bytes want = Keystream(key, 20, 20);
  Bytes buf = key;
  cf::ContainerCipher(buf.data(), buf.data(), 20, 20);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(buf[i], key[i] ^ want[i]) << i;
}

}  // namespace

// The keystream made once for the loader is the stream the cipher XORs in,
// for the loader's length and every other, and nothing for empty requests.
TEST(ContainerKeystream, IsTheCiphersKeystream) {
  std::mt19937 rng(21);
  Bytes key(63);
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  for (std::int32_t len = 1; len < 64; ++len) {
    Bytes stream(248, 0xA5);
    ASSERT_TRUE(cf::ContainerKeystream(key.data(), len, stream.data(), 248));
    EXPECT_EQ(stream, ModelKeystream(key, static_cast<std::size_t>(len), 248)) << "L = " << len;
  }
  Bytes untouched(8, 0xA5);
  EXPECT_FALSE(cf::ContainerKeystream(key.data(), 64, untouched.data(), 8));
  EXPECT_FALSE(cf::ContainerKeystream(key.data(), 20, untouched.data(), 0));
  EXPECT_EQ(untouched, Bytes(8, 0xA5));
}

// The loader's length by every spelling of 20 mod 64, at counts on both
// sides of the linear map's reach, each with nothing written past count; and
// with out over the key itself, as the cipher allows.
TEST(ContainerKeystream, TwentyMod64AtEveryCount) {
  std::mt19937 rng(24);
  Bytes key(63);
  for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  for (const std::int32_t length : {20, 84, -44, static_cast<std::int32_t>(0x80000014u)}) {
    for (const std::int16_t count : {1, 16, 17, 248, 255, 256, 257, 300}) {
      const auto n = static_cast<std::size_t>(count);
      Bytes stream(n + 8, 0xA5);
      ASSERT_TRUE(cf::ContainerKeystream(key.data(), length, stream.data(), count));
      EXPECT_EQ(Bytes(stream.begin(), stream.begin() + count), ModelKeystream(key, 20, n))
          << "length " << length << ", count " << count;
      EXPECT_EQ(Bytes(stream.begin() + count, stream.end()), Bytes(8, 0xA5)) << "count " << count;
    }
  }
  for (const std::int32_t length : {20, 21}) {
    Bytes buf = key;  // 63 bytes: the key, then the keystream over it
    ASSERT_TRUE(cf::ContainerKeystream(buf.data(), length, buf.data(), 48));
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 48),
              ModelKeystream(key, static_cast<std::size_t>(length), 48))
        << "out over the key, length " << length;
    EXPECT_EQ(Bytes(buf.begin() + 48, buf.end()), Bytes(key.begin() + 48, key.end()));
  }
}

// The linear map of the key bytes gives the stream's first bytes for every
// count it takes, writes nothing past them, and nothing at all for a count it
// does not take. Keys of all-ones bytes carry every coefficient at its widest.
TEST(ContainerKeystream, TwentyByteLinearMapIsTheStream) {
#ifdef CF_CIPHER_SSE2
  if (!__builtin_cpu_supports("sse2")) GTEST_SKIP() << "no SSE2";
  std::mt19937 rng(23);
  for (int round = 0; round < 8; ++round) {
    Bytes key(20, round == 0 ? 0xFF : 0x00);
    if (round > 1)
      for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    const Bytes want = ModelKeystream(key, 20, cf::kLinearStreamBytes);
    for (const std::int32_t count : {1, 2, 15, 16, 17, 31, 32, 247, 248, 255, 256}) {
      const auto n = static_cast<std::size_t>(count);
      Bytes got(n + 16, 0xA5);
      cf::KeystreamTwentyLinearSse2(key.data(), got.data(), count);
      EXPECT_EQ(Bytes(got.begin(), got.begin() + count), Bytes(want.begin(), want.begin() + count))
          << "round " << round << ", count " << count;
      EXPECT_EQ(Bytes(got.begin() + count, got.end()), Bytes(16, 0xA5)) << "count " << count;
    }
    Bytes untouched(cf::kLinearStreamBytes + 16, 0xA5);
    for (const std::int32_t count : {0, -1, static_cast<std::int32_t>(cf::kLinearStreamBytes) + 1})
      cf::KeystreamTwentyLinearSse2(key.data(), untouched.data(), count);
    EXPECT_EQ(untouched, Bytes(cf::kLinearStreamBytes + 16, 0xA5));
  }
#else
  GTEST_SKIP() << "x86 only";
#endif
}

// The 20-byte key's stream is made one way or the other depending on the
// processor: under each variant of the family the stream gives the model's
// bytes, also when resumed mid-stream, and so does ContainerKeystream, by the
// linear map where the variant has one and past its reach.
TEST(ContainerKeystream, TwentyByteVariantsAgree) {
  std::mt19937 rng(22);
  std::vector<Bytes> keys(20, Bytes(20));
  for (auto& key : keys) {
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
  }
  cftest::ForEachVariant(cf::CipherKeystreamFamily(), [&](std::size_t) {
    for (std::size_t round = 0; round < keys.size(); ++round) {
      const Bytes& key = keys[round];
      const Bytes want = ModelKeystream(key, 20, 300);
      cf::CipherStream stream;
      ASSERT_TRUE(cf::CipherStreamStart(&stream, key.data(), 20));
      Bytes got(300);
      // Pieces of 1, 7 and the rest.
      cf::CipherStreamNext(&stream, got.data(), 1);
      cf::CipherStreamNext(&stream, got.data() + 1, 7);
      cf::CipherStreamNext(&stream, got.data() + 8, 292);
      EXPECT_EQ(got, want) << "round " << round;
      for (const std::int16_t count : {std::int16_t{1}, std::int16_t{256}, std::int16_t{300}}) {
        Bytes whole(static_cast<std::size_t>(count));
        ASSERT_TRUE(cf::ContainerKeystream(key.data(), 20, whole.data(), count));
        EXPECT_EQ(whole, Bytes(want.begin(), want.begin() + count))
            << "round " << round << ", count " << count;
      }
    }
  });
}
