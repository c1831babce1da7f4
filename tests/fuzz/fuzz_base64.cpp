// The 64-character text encoding: Base64Encode and Base64Decode.
//
// Byte 0 chooses what the rest is taken for. As bytes: encoding gives exactly
// the announced length, one character less of capacity is refused with
// nothing written, and decoding gives the bytes back. As text: decoding
// stops at the first character outside the alphabet, gives floor(6k/8) bytes
// for the k characters before it, equals a bit-by-bit decoder written here,
// gives the same in place, and the capacity rule is exact.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/encoding.h"
#include "fuzz_support.h"

namespace {

using cffuzz::Bytes;

int Value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Least significant bit first, one bit at a time.
Bytes ReferenceDecode(const std::uint8_t* text, std::size_t n) {
  Bytes out;
  std::size_t bit = 0;
  for (std::size_t i = 0; i < n && Value(text[i]) >= 0; ++i) {
    for (int j = 0; j < 6; ++j, ++bit) {
      if (bit % 8 == 0) out.push_back(0);
      if ((Value(text[i]) >> j) & 1)
        out.back() = static_cast<std::uint8_t>(out.back() | (1u << (bit % 8)));
    }
  }
  if (bit % 8 != 0) out.pop_back();
  return out;
}

std::uint32_t DecodeCapacity(std::uint32_t n) {
  return 3 * (n / 4) + n % 4;
}

void AsBytes(const std::uint8_t* data, std::uint32_t n) {
  const cffuzz::ExactBuffer src(data, n, n);
  const std::uint32_t want = cf::Base64EncodedLength(n);
  std::vector<char> text(want + 1, '#');
  if (want > 0) {
    FUZZ_CHECK(cf::Base64Encode(src.data(), n, text.data(), want - 1) == 0);
    for (char c : text) FUZZ_CHECK(c == '#');
  }
  // Exactly want characters: the block ends where the text does.
  cffuzz::ExactBuffer dst(nullptr, 0, want);
  const std::uint32_t chars =
      cf::Base64Encode(src.data(), n, reinterpret_cast<char*>(dst.data()), want);
  FUZZ_CHECK(chars == want);
  for (std::uint32_t i = 0; i < chars; ++i) FUZZ_CHECK(Value(dst.data()[i]) >= 0);
  cffuzz::ExactBuffer back(nullptr, 0, n);
  const std::uint32_t cap = DecodeCapacity(chars);
  FUZZ_CHECK(cap >= n);
  Bytes wide(cap + 1, 0);
  const std::uint32_t got =
      cf::Base64Decode(reinterpret_cast<const char*>(dst.data()), chars, wide.data(), cap);
  FUZZ_CHECK(got == n);
  FUZZ_CHECK(n == 0 || std::memcmp(wide.data(), data, n) == 0);
  FUZZ_CHECK(Bytes(wide.begin(), wide.begin() + n) == ReferenceDecode(dst.data(), chars));
}

void AsText(const std::uint8_t* data, std::uint32_t n) {
  const cffuzz::ExactBuffer src(data, n, n);
  const Bytes want = ReferenceDecode(data, n);
  const std::uint32_t cap = DecodeCapacity(n);
  cffuzz::ExactBuffer dst(nullptr, 0, cap);
  const auto* text = reinterpret_cast<const char*>(src.data());
  FUZZ_CHECK(cf::Base64Decode(text, n, dst.data(), cap) == want.size());
  FUZZ_CHECK(want.empty() || std::memcmp(dst.data(), want.data(), want.size()) == 0);
  if (cap > 0) {
    Bytes small(cap, 0x77);
    FUZZ_CHECK(cf::Base64Decode(text, n, small.data(), cap - 1) == 0);
    for (std::uint8_t b : small) FUZZ_CHECK(b == 0x77);
  }
  // In place: the output never overtakes the input.
  cffuzz::ExactBuffer in_place(data, n, n);
  if (cap <= n) {
    const std::uint32_t got =
        cf::Base64Decode(reinterpret_cast<const char*>(in_place.data()), n, in_place.data(), n);
    FUZZ_CHECK(got == want.size());
    FUZZ_CHECK(want.empty() || std::memcmp(in_place.data(), want.data(), want.size()) == 0);
  }
  // Re-encoding what was decoded and decoding again is stable.
  std::vector<char> again(cf::Base64EncodedLength(static_cast<std::uint32_t>(want.size())) + 1);
  const auto chars = cf::Base64Encode(want.data(), static_cast<std::uint32_t>(want.size()),
                                      again.data(), static_cast<std::uint32_t>(again.size()));
  FUZZ_CHECK(ReferenceDecode(reinterpret_cast<const std::uint8_t*>(again.data()), chars) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1u << 16) return 0;
  const auto n = static_cast<std::uint32_t>(size - 1);
  if (data[0] & 1) {
    AsBytes(data + 1, n);
  } else {
    AsText(data + 1, n);
  }
  return 0;
}
