/*
 * Builds a private key container from its fields, and derives the public numbers of a private
 * value. InitContainerFields sets defaults and random parts, which a caller may change before
 * MakeContainer seals, enciphers and scrambles them. The order is fixed: the label is sealed
 * first, because its decoded form masks the check block and then goes into the cipher. Both seals
 * may need many attempts, as SealPreimage does not succeed for every block.
 */
#include "key_maker.h"

#include <cstring>

#include "codec/encoding.h"
#include "core.h"
#include "keys/cipher.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "platform/platform.h"

namespace issuer {
namespace {

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The label as the loader decodes it: bytes 17..19 become "0" plus their low
// nibble.
void DecodedLabel(const std::uint8_t label[20], std::uint8_t out[20]) {
  // The high nibble is lost: 0xA5 and 0x35 both decode to 0x35. This is what leaves SealLabel free
  // to vary it.
  std::memcpy(out, label, 20);
  for (int i = 17; i < 20; ++i) out[i] = static_cast<std::uint8_t>('0' + (label[i] & 0x0F));
}

// Seals the label, trying other high nibbles of bytes 17..19 when allowed.
bool SealLabel(const SealKey& seal, const ContainerFields& f, std::uint8_t label[20],
               std::uint8_t sealed[20]) {
  std::memcpy(label, f.issuer_label, 20);
  if (SealPreimage(seal, label, sealed)) return true;
  if (!f.vary_free_bits) return false;
  // Three nibbles give 16 * 16 * 16 = 4096 choices. For highs = 0x321, bytes 17, 18 and 19 get the
  // high nibbles 1, 2 and 3. The low nibbles stay, so every choice decodes to the same label.
  for (int highs = 0; highs < 4096; ++highs) {
    for (int i = 0; i < 3; ++i) {
      const int high = (highs >> (4 * i)) & 0x0F;
      label[17 + i] = static_cast<std::uint8_t>((high << 4) | (f.issuer_label[17 + i] & 0x0F));
    }
    if (SealPreimage(seal, label, sealed)) return true;
  }
  return false;
}

// Seals the check block masked with the decoded label.
bool SealCheckBlock(const SealKey& seal, const ContainerFields& f, const std::uint8_t decoded[20],
                    std::uint8_t sealed[20]) {
  std::uint8_t block[20];
  // Bytes 0 and 1 are left for the CRC, which the loop sets.
  std::memcpy(block + 2, f.check_free, sizeof f.check_free);
  block[19] = f.check_byte;
  // Attempt 0 uses check_free as given; later ones overwrite its first two bytes with the counter,
  // so attempt 258 stores 02 01 there.
  for (int attempt = 0; attempt < 65536; ++attempt) {
    if (attempt != 0) {
      if (!f.vary_free_bits) return false;
      Put16(block + 2, static_cast<std::uint16_t>(attempt));
    }
    // The CRC covers bytes 2 to 19, so it is computed anew after each change. A crc_xor of 0
    // stores it unaltered; any other value makes it wrong on purpose by those bits.
    Put16(block, static_cast<std::uint16_t>(cf::Crc16(0, block + 2, 18) ^ f.crc_xor));
    std::uint8_t wanted[20];
    for (int i = 0; i < 19; ++i) wanted[i] = static_cast<std::uint8_t>(block[i] ^ decoded[i]);
    // The last byte goes in unmasked, unlike the 19 before it.
    wanted[19] = block[19];
    if (SealPreimage(seal, wanted, sealed)) return true;
  }
  return false;
}

}  // namespace

bool InitContainerFields(ContainerFields* fields, const std::string& holder_name,
                         const std::uint8_t private_value[18]) {
  // Key flags, check value, CRC mask and validity date keep this zero unless the caller sets them
  // afterwards.
  std::memset(fields, 0, sizeof *fields);
  // A name of exactly 128 bytes fits and then has no zero byte after it.
  if (holder_name.size() > sizeof fields->holder_name) return false;
  std::memcpy(fields->container_label, cf::kContainerLabel, sizeof fields->container_label);
  std::memcpy(fields->issuer_label, kIssuerLabel, sizeof fields->issuer_label);
  fields->check_byte = cf::kCheckByte;
  fields->vary_free_bits = true;
  fields->private_length = 18;
  std::memcpy(fields->holder_name, holder_name.data(), holder_name.size());
  std::memcpy(fields->private_value, private_value, 18);
  // On false the random parts are not all filled, so the fields must not be used.
  return cf::SystemRandom(fields->nonce_material, sizeof fields->nonce_material) &&
         cf::SystemRandom(fields->check_free, sizeof fields->check_free);
}

// blob is written only on success; the container is put together in a local copy until then.
bool MakeContainer(const SealKey& seal, const ContainerFields& f,
                   std::uint8_t blob[cf::kContainerSize], std::string* error) {
  std::uint8_t c[cf::kContainerSize] = {};
  std::memcpy(c + cf::kContainerLabelAt, f.container_label, sizeof f.container_label);

  std::uint8_t label[20];
  if (!SealLabel(seal, f, label, c + cf::kSealedLabelAt)) {
    *error = "the seal does not reproduce this issuer label";
    return false;
  }
  // Decoded from the label that was really sealed, which may differ from f.issuer_label in its
  // high nibbles.
  std::uint8_t decoded[20];
  DecodedLabel(label, decoded);
  if (!SealCheckBlock(seal, f, decoded, c + cf::kSealedCheckAt)) {
    *error = "the seal does not reproduce this check block";
    return false;
  }

  // The private value enters c only after both seals have succeeded, so the failure returns above
  // leave no copy of it.
  c[cf::kPrivateLengthAt] = f.private_length;
  Put16(c + cf::kKeyFlagsAt, f.key_flags);
  std::memcpy(c + cf::kHolderNameAt, f.holder_name, sizeof f.holder_name);
  std::memcpy(c + cf::kPrivateValueAt, f.private_value, sizeof f.private_value);
  Put16(c + cf::kCheckValueAt, f.check_value);
  std::memcpy(c + cf::kNonceMaterialAt, f.nonce_material, sizeof f.nonce_material);
  c[cf::kValidDayAt] = f.valid_day;
  c[cf::kValidMonthAt] = f.valid_month;
  Put16(c + cf::kValidYearAt, f.valid_year);
  // Works in place, so it has to follow the field writes and come before the scrambling.
  cf::ContainerCipher(c + cf::kEncipheredAt, decoded,
                      static_cast<std::int16_t>(cf::kEncipheredSize),
                      static_cast<std::int32_t>(cf::kIssuerLabelSize));

  ScrambleContainer(c);
  std::memcpy(blob, c, sizeof c);
  cf::SecureWipe(c, sizeof c);
  return true;
}

// Its own inverse: a second call restores the data.
void ScrambleContainer(std::uint8_t data[cf::kContainerSize]) {
  for (std::size_t i = 0; i < cf::kContainerSize; ++i) {
    data[i] = static_cast<std::uint8_t>(data[i] ^ cf::kScrambleByte);
  }
}

bool NewPrivateValue(std::uint8_t private_value[18]) {
  return cf::SystemRandom(private_value, 18);
}

// Depends on the private value alone, so the same value gives the same numbers under any holder
// name.
PublicNumbers PublicNumbersOf(const std::uint8_t private_value[18]) {
  PublicNumbers n;
  cf::SchnorrPublicNumbers(private_value, n.y[0], n.y[1], n.y[2]);
  return n;
}

const char* KeyStatusWords(int status) {
  switch (status) {
    case 0:
      return "loads";
    case cf::kKeyLabel:
      return "not a key container of this module (container label, issuer seal or check "
             "block wrong, or private length above 32)";
    case cf::kKeyFlagBit0:
      return "key flags bit 0 set (key not usable for signing)";
    case cf::kKeyFlagBit1:
      return "key flags bit 1 set (key not usable for signing)";
    case cf::kKeyCheckValue:
      return "check value not 0";
    case cf::kKeyExpired:
      return "key expired (its end of validity lies before today)";
    case cf::kKeyExpiresSoon:
      return "key expires within a month (end of validity before the same day next month)";
    default:
      return "unknown key container status";
  }
}

}  // namespace issuer
