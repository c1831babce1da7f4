// The private key container loader: unscrambling, the issuer seal, the key
// material cipher and the validity dates.
#include <atomic>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/encoding.h"
#include "constant_time.h"
#include "core.h"
#include "declassify.h"
#include "frame/heap.h"
#include "keys/cipher.h"
#include "keys/cipher_stream.h"
#include "keys/fresh_random.h"
#include "keys/key_format.h"
#include "keys/random.h"
#include "keys/seal.h"
#include "keys/signing_key.h"
#include "platform/platform.h"

namespace cf {
namespace {

std::atomic<DateSource> g_date_source{nullptr};
std::atomic<KeyReleaseHook> g_release_hook{nullptr};
std::atomic<RandomSource> g_random_source{nullptr};

bool Today(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept {
  const DateSource source = g_date_source.load(std::memory_order_acquire);
  return source != nullptr ? source(year, month, day) : LocalDate(year, month, day);
}

// Character classes of the issuer label: plain ASCII, whatever the locale.
bool IsUpper(std::uint8_t c) noexcept {
  return c >= 'A' && c <= 'Z';
}
bool IsLetter(std::uint8_t c) noexcept {
  return IsUpper(c) || (c >= 'a' && c <= 'z');
}
bool IsDigit(std::uint8_t c) noexcept {
  return c >= '0' && c <= '9';
}
bool IsNamePunctuation(std::uint8_t c) noexcept {
  return c == '&' || c == ',' || c == '-' || c == '.' || c == '"';
}

// year * 65536 + month * 256 + day, the order in which validity dates compare.
// Month and day come from single bytes, so the packing never overlaps.
std::uint32_t PackDate(std::uint32_t year, std::uint32_t month, std::uint32_t day) noexcept {
  return (year << 16) + (month << 8) + day;
}

// The keystream of the enciphered part, keyed with the decoded label. The
// cipher is an XOR stream: the stream is made once, and XORing it in a second
// time restores the bytes.
void MakeKeyMaterialStream(const SigningKey* key, std::uint8_t stream[kEncipheredSize]) noexcept {
  ContainerKeystream(reinterpret_cast<const std::uint8_t*>(key->issuer_label),
                     static_cast<std::int32_t>(kIssuerLabelSize), stream,
                     static_cast<std::int16_t>(kEncipheredSize));
}

void CipherKeyMaterial(SigningKey* key, const std::uint8_t stream[kEncipheredSize]) noexcept {
  XorBytes(key->container + kEncipheredAt, stream, kEncipheredSize);
}

}  // namespace

bool CheckIssuerBlock(std::uint8_t block[40]) noexcept {
  std::uint8_t* label = block;
  std::uint8_t* check = block + kIssuerLabelSize;
  bool ok = true;

  SealCube(label, label);
  // Only the low nibbles of the three digits count; the label keeps the
  // rewritten digits (they key the cipher and mask the check block).
  for (std::size_t i = 17; i < 20; ++i) {
    label[i] = static_cast<std::uint8_t>('0' + (label[i] & 0x0F));
  }

  if (!IsUpper(label[0])) ok = false;

  // Name field, bytes 0..15: letters, digits, the five punctuation marks and
  // single spaces; a double space ends the name and only spaces may follow.
  std::size_t i = 0;
  bool double_space = false;
  for (; i < 16; ++i) {
    const std::uint8_t c = label[i];
    if (c == ' ') {
      if (i + 1 < 16 && label[i + 1] == ' ') {
        double_space = true;
        break;
      }
      continue;
    }
    if (!IsLetter(c) && !IsDigit(c) && !IsNamePunctuation(c)) ok = false;
  }
  if (double_space) {
    for (std::size_t j = i + 2; j < 16; ++j) {
      if (label[j] != ' ') ok = false;
    }
  }

  if (label[16] != ' ') ok = false;
  for (std::size_t j = 17; j < 20; ++j) {
    if (!IsDigit(label[j])) ok = false;
  }

  // The check block is unsealed and unmasked whatever the label gave, so every
  // block costs the same two seal transforms.
  SealCube(check, check);
  for (std::size_t j = 0; j + 1 < kCheckBlockSize; ++j) {
    check[j] = static_cast<std::uint8_t>(check[j] ^ label[j]);
  }
  const std::uint16_t crc = Crc16(0, check + 2, static_cast<std::uint16_t>(kCheckBlockSize - 2));
  if (crc != Load16Le(check)) ok = false;
  if (check[kCheckBlockSize - 1] != kCheckByte) ok = false;
  return ok;
}

std::int16_t DecodeKeyContainer(SigningKey* key) noexcept {
  std::uint8_t* c = key->container;
  if (std::memcmp(c + kContainerLabelAt, kContainerLabel, kContainerLabelSize) != 0) {
    return kKeyLabel;
  }

  std::uint8_t block[kIssuerBlockSize];
  std::memcpy(block, c + kIssuerBlockAt, kIssuerBlockSize);
  const bool sound = CheckIssuerBlock(block);
  if (sound) std::memcpy(key->issuer_label, block, kIssuerLabelSize);
  SecureWipe(block, sizeof block);
  if (!sound) return kKeyLabel;
  key->issuer_label[kIssuerLabelSize] = '\0';

  // The keystream depends on the issuer label alone; the key material is
  // deciphered, copied and enciphered again by XOR and masks, so no branch
  // and no address depends on its bytes. Only the verdicts of the length and
  // check value tests are made public, and branched on.
  std::uint8_t stream[kEncipheredSize];
  MakeKeyMaterialStream(key, stream);
  CipherKeyMaterial(key, stream);
  // A private length beyond the 32-byte field would read past it: such a
  // container is malformed and refused like a bad issuer block.
  const std::uint32_t private_length = c[kPrivateLengthAt];
  std::uint32_t too_long =
      ct::MaskIfLess(static_cast<std::uint32_t>(kPrivateValueSize), private_length);
  Declassify(&too_long, sizeof too_long);
  if (too_long != 0) {
    CipherKeyMaterial(key, stream);
    SecureWipe(stream, sizeof stream);
    return kKeyLabel;
  }
  key->private_length = static_cast<std::uint16_t>(private_length);
  key->key_flags = Load16Le(c + kKeyFlagsAt);
  std::memcpy(key->holder_name, c + kHolderNameAt, kHolderNameSize);
  // The first private_length bytes of the field, the rest zero: every byte
  // is read and masked, four at a time. A word keeps all its bytes when the
  // length passes its last one, none when the length does not pass its
  // first, and otherwise the bytes below the length.
  for (std::uint32_t at = 0; at < kPrivateValueSize; at += 4) {
    const std::uint32_t part = (1u << (8 * ((private_length - at) & 3u))) - 1u;
    const std::uint32_t keep = ct::Select(ct::MaskIfLess(at + 3, private_length), ~0u,
                                          ct::MaskIfLess(at, private_length) & part);
    Store32Le(Load32Le(c + kPrivateValueAt + at) & keep, key->private_value + at);
  }
  // All ones for a check value other than 0.
  std::uint32_t check_failed = ct::MaskIfLess(0u, std::uint32_t{Load16Le(c + kCheckValueAt)});
  std::memcpy(key->nonce_counter, c + kNonceMaterialAt, kNonceMaterialSize);
  RandomizePool(key->nonce_counter, static_cast<std::int16_t>(kNonceMaterialSize));
  std::memcpy(key->nonce_seed, kNonceSeed, sizeof key->nonce_seed);
  key->valid_until[0] = c[kValidDayAt];
  key->valid_until[1] = c[kValidMonthAt];
  key->valid_until[2] = Load16Le(c + kValidYearAt);
  CipherKeyMaterial(key, stream);
  SecureWipe(stream, sizeof stream);

  if ((key->key_flags & 1u) != 0) return kKeyFlagBit0;
  if ((key->key_flags & 2u) != 0) return kKeyFlagBit1;
  Declassify(&check_failed, sizeof check_failed);
  if (check_failed != 0) return kKeyCheckValue;
  if (key->valid_until[0] == 0) return 0;

  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  // Without a calendar date the end of validity cannot be shown to lie ahead.
  if (!Today(&year, &month, &day)) return kKeyExpired;
  const std::uint32_t until =
      PackDate(key->valid_until[2], key->valid_until[1], key->valid_until[0]);
  if (until < PackDate(year, month, day)) return kKeyExpired;
  // One month ahead: the same day of the next month, not adjusted to the
  // month's length (31 January gives "31 February").
  const std::uint32_t next_year = month == 12 ? year + 1u : year;
  const std::uint32_t next_month = month == 12 ? 1u : month + 1u;
  if (until < PackDate(next_year, next_month, day)) return kKeyExpiresSoon;
  return 0;
}

SigningKey* LoadPrivateKey(const void* blob) noexcept {
  if (blob == nullptr) return nullptr;
  // The caller's blob is read whole before the key exists: a fault on it
  // that the host catches leaves no key behind.
  std::uint8_t scrambled[kContainerSize];
  std::memcpy(scrambled, blob, sizeof scrambled);
  auto* key = static_cast<SigningKey*>(HeapAllocate(static_cast<std::int32_t>(sizeof(SigningKey))));
  if (key == nullptr) {
    SecureWipe(scrambled, sizeof scrambled);
    return nullptr;
  }
  std::memset(key, 0, sizeof *key);
  XorBytesWith(key->container, scrambled, kScrambleByte, kContainerSize);
  SecureWipe(scrambled, sizeof scrambled);
  if (DecodeKeyContainer(key) != 0) {
    ReleaseSigningKey(key);
    return nullptr;
  }

  // The pool's generator is seeded from the clock and a per-process counter,
  // so two processes loading one container in the same tick would draw the
  // same nonces, and two signatures with one nonce give the private value
  // away. Fresh system randomness on top makes every load's nonces its own; a
  // key without it must not sign.
  static_assert(kNonceMaterialSize == kFreshBytes);
  std::uint8_t fresh[kNonceMaterialSize];
  const RandomSource source = g_random_source.load(std::memory_order_acquire);
  const bool have_fresh = source != nullptr ? source(fresh, sizeof fresh) : TakeFreshRandom(fresh);
  if (have_fresh) XorBytes(key->nonce_counter, fresh, kNonceMaterialSize);
  SecureWipe(fresh, sizeof fresh);
  if (!have_fresh) {
    ReleaseSigningKey(key);
    return nullptr;
  }
  return key;
}

void ReleaseSigningKey(SigningKey* key) noexcept {
  if (key == nullptr) return;
  SecureWipe(key, sizeof *key);
  const KeyReleaseHook hook = g_release_hook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(key);
  HeapRelease(key);
}

void SetDateSource(DateSource source) noexcept {
  g_date_source.store(source, std::memory_order_release);
}

void SetSystemRandomSource(RandomSource source) noexcept {
  g_random_source.store(source, std::memory_order_release);
}

void SetKeyReleaseHook(KeyReleaseHook hook) noexcept {
  g_release_hook.store(hook, std::memory_order_release);
}

}  // namespace cf
