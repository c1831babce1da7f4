// The signing key: a private key container loaded into memory.
//
// A key container is 313 bytes. The caller hands it over scrambled (every byte
// XORed with kScrambleByte); unscrambled it holds
//   0..24    the container label "Private Key (Osvane-512)" and a zero byte
//   25..44   the sealed issuer label (SealCube of it gives the label)
//   45..64   the sealed check block (SealCube of it, masked with the label)
//   65..312  the key material, enciphered with ContainerCipher keyed with the
//            20-byte issuer label
// The loader undoes these protections in that order and then checks the key
// flags, the check value and the end of validity against the local calendar.
//
// A SigningKey comes from the runtime heap (cf::HeapAllocate), zero-filled,
// and is wiped with cf::SecureWipe before it goes back. One key belongs to one
// call; the only state shared between loads is the process-wide random
// generator, which is safe to use from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/digest.h"
#include "keys/fresh_random.h"

namespace cf {

inline constexpr std::size_t kContainerSize = 313;
inline constexpr std::size_t kIssuerLabelSize = 20;
inline constexpr char kContainerLabel[] = "Private Key (Osvane-512)";
inline constexpr std::size_t kContainerLabelSize = 25;  // the 24 characters and the zero byte
static_assert(sizeof(kContainerLabel) == kContainerLabelSize);

// Offsets of the container fields, from the container's first byte, after
// unscrambling. Multi-byte numbers are little-endian.
inline constexpr std::size_t kContainerLabelAt = 0;
inline constexpr std::size_t kSealedLabelAt = 25;  // 20 bytes
inline constexpr std::size_t kSealedCheckAt = 45;  // 20 bytes
inline constexpr std::size_t kIssuerBlockAt = 25;  // label and check block, 40 bytes
inline constexpr std::size_t kIssuerBlockSize = 40;
inline constexpr std::size_t kEncipheredAt = 65;  // 248 bytes, up to the end
inline constexpr std::size_t kEncipheredSize = 248;
inline constexpr std::size_t kPrivateLengthAt = 66;  // 1 byte, at most 32
inline constexpr std::size_t kKeyFlagsAt = 67;       // 16-bit; bits 0 and 1 must be clear
inline constexpr std::size_t kHolderNameAt = 69;     // 128 bytes, zero-terminated
inline constexpr std::size_t kHolderNameSize = 128;
inline constexpr std::size_t kPrivateValueAt = 197;  // 32 bytes
inline constexpr std::size_t kPrivateValueSize = 32;
inline constexpr std::size_t kCheckValueAt = 229;     // 16-bit; must be 0
inline constexpr std::size_t kNonceMaterialAt = 231;  // 64 bytes
inline constexpr std::size_t kNonceMaterialSize = 64;
inline constexpr std::size_t kSpareWordsAt = 295;     // two 32-bit words, not interpreted
inline constexpr std::size_t kSpareDateAt = 303;      // 4 bytes, not interpreted
inline constexpr std::size_t kValidDayAt = 307;       // 1..31; 0 = valid without end
inline constexpr std::size_t kValidMonthAt = 308;     // 1..12
inline constexpr std::size_t kValidYearAt = 309;      // 16-bit, four digits
inline constexpr std::size_t kContainerTailAt = 311;  // 2 bytes, not interpreted
static_assert(kEncipheredAt + kEncipheredSize == kContainerSize);
static_assert(kIssuerBlockAt + kIssuerBlockSize == kEncipheredAt);

// Check block (after unsealing and masking): bytes 0..1 the Crc16 of bytes
// 2..19, bytes 2..18 free, byte 19 the fixed kCheckByte (never masked).
inline constexpr std::size_t kCheckBlockSize = 20;

struct SigningKey {
  char issuer_label[21];           // decoded issuer label and a zero byte
  std::uint8_t holder_name[128];   // first 22 bytes: key identifier of signature records
  std::uint8_t private_value[32];  // bytes past private_length stay zero
  std::uint16_t private_length;    // private length byte of the container
  std::uint16_t key_flags;         // key flags of the container
  std::uint8_t nonce_counter[64];  // nonce material, made random at load; first 18 bytes count
  std::uint8_t nonce_seed[20];     // memory image of five 32-bit chaining words
  std::uint16_t valid_until[3];    // day, month, year; day 0 = valid without end
  DigestContext content_digest;    // signing state
  std::uint8_t response[32];       // signing state
  std::uint8_t challenge[32];      // signing state
  std::uint8_t container[313];     // unscrambled container, key material enciphered
  std::uint8_t hash_block[212];    // challenge block (sign/challenge.h)
};

static_assert(sizeof(SigningKey) == 1076);
static_assert(offsetof(SigningKey, issuer_label) == 0);
static_assert(offsetof(SigningKey, holder_name) == 21);
static_assert(offsetof(SigningKey, private_value) == 149);
static_assert(offsetof(SigningKey, private_length) == 182);
static_assert(offsetof(SigningKey, key_flags) == 184);
static_assert(offsetof(SigningKey, nonce_counter) == 186);
static_assert(offsetof(SigningKey, nonce_seed) == 250);
static_assert(offsetof(SigningKey, valid_until) == 270);
static_assert(offsetof(SigningKey, content_digest) == 276);
static_assert(offsetof(SigningKey, response) == 484);
static_assert(offsetof(SigningKey, challenge) == 516);
static_assert(offsetof(SigningKey, container) == 548);
static_assert(offsetof(SigningKey, hash_block) == 861);

// Loads a scrambled 313-byte blob into a new SigningKey. Returns null for a
// null blob, when no memory is available, when the system random generator
// fails, and for every container DecodeKeyContainer refuses; a refused key is
// wiped and freed before the return. The blob is only read, and read whole
// before the key is allocated. On success the caller owns the key and must
// hand it to ReleaseSigningKey.
//
// The key's nonce_counter is the container's nonce material passed through
// RandomizePool and then XORed with 64 bytes of the system generator (taken
// from the process's pool, keys/fresh_random.h), so keys loaded from one
// container in different processes at the same clock tick still draw
// different nonces.
SigningKey* LoadPrivateKey(const void* blob) noexcept;

// Wipes the whole key with SecureWipe and returns it to the heap. Null is
// ignored.
void ReleaseSigningKey(SigningKey* key) noexcept;

// Decodes key->container (already unscrambled) into the other fields of key.
// Returns 0 or, checked in this order: kKeyLabel (-5) for a wrong container
// label, a failing issuer block or a private length above 32; kKeyFlagBit0
// (-21); kKeyFlagBit1 (-22); kKeyCheckValue (-2); kKeyExpired (-26);
// kKeyExpiresSoon (-27). The fields are filled before the flag, check value
// and date tests, so a refused key may hold key material: release it with
// ReleaseSigningKey. On return container holds its original bytes (the key
// material is enciphered again).
// Does not add system randomness to nonce_counter (LoadPrivateKey does).
std::int16_t DecodeKeyContainer(SigningKey* key) noexcept;

// Unseals and checks a 40-byte issuer block in place: bytes 0..19 become the
// issuer label (bytes 17..19 rewritten to "0" plus their low nibble), bytes
// 20..39 the unmasked check block. Every rule is evaluated whatever fails
// first; returns true only when all of them hold.
bool CheckIssuerBlock(std::uint8_t block[40]) noexcept;

// Date seam of the validity test. A source writes today's local date (four-
// digit year, month 1..12, day 1..31) and returns true, or returns false when
// the date is unavailable (the key is then refused as expired). Null restores
// cf::LocalDate of the platform layer (localtime_r / localtime_s).
using DateSource = bool (*)(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept;
void SetDateSource(DateSource source) noexcept;

// Randomness seam of the load: a source fills the load's n = 64 bytes and
// returns true, or returns false when no fresh randomness can be had (the
// load is then refused). Null restores the pool of system randomness
// (keys/fresh_random.h).
void SetSystemRandomSource(RandomSource source) noexcept;

// Release seam for tests: ReleaseSigningKey calls the hook with the key after
// the wipe and before the memory goes back to the heap, so a test can see what
// the freed block held. Null (the default) calls nothing.
using KeyReleaseHook = void (*)(const SigningKey* key) noexcept;
void SetKeyReleaseHook(KeyReleaseHook hook) noexcept;

}  // namespace cf
