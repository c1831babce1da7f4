// The issuer's side of private keys: key pairs and the 313-byte key
// containers that the library's loader accepts.
//
// MakeContainer lays out every field at its container offset (see
// src/keys/signing_key.h), seals the issuer block with the seal's inverse,
// enciphers the key material with ContainerCipher keyed with the issuer label
// as the loader decodes it, and scrambles the whole blob with kScrambleByte,
// so the result is what CF_PTOP receives. Every field is the caller's, so
// tests can also make the containers that the loader must refuse.
#pragma once

#include <cstdint>
#include <string>

#include "keys/signing_key.h"
#include "public_record.h"
#include "seal.h"

namespace issuer {

// The issuer label of every container this library makes unless told
// otherwise; the verifying side writes the same label.
inline constexpr char kIssuerLabel[] = "Quorvalen Lab SK 000";

struct ContainerFields {
  std::uint8_t container_label[25];  // "Private Key (Osvane-512)" and a zero byte
  std::uint8_t issuer_label[20];     // label as sealed (bytes 17..19: only low nibbles count)
  std::uint8_t check_free[17];       // check block bytes 2..18, covered by the CRC
  std::uint8_t check_byte;           // check block byte 19: kCheckByte
  std::uint16_t crc_xor;             // XORed into the check block's CRC: 0 keeps it right
  // When SealCube does not give back a sealed block exactly (its output may be
  // the other representative modulo M_S), try other high nibbles of label
  // bytes 17..19 and other check_free bytes. Off: fail instead, for fixtures
  // whose every byte matters.
  bool vary_free_bits;
  std::uint8_t private_length;     // 18; above 32 the loader refuses the container
  std::uint16_t key_flags;         // 0
  std::uint8_t holder_name[128];   // zero-padded
  std::uint8_t private_value[32];  // x in the first 18 bytes
  std::uint16_t check_value;       // 0
  std::uint8_t nonce_material[64];
  std::uint8_t valid_day;    // 0: valid without end
  std::uint8_t valid_month;  // 1..12
  std::uint16_t valid_year;  // four digits
};

// Zero-fills *fields and sets the defaults: both labels, kCheckByte, CRC
// right, free bits may vary, private length 18 with x (18 bytes), flags 0,
// check value 0, valid without end, and random nonce material and check_free
// (cf::SystemRandom). False when the holder name has more than 128 bytes or
// the system generator fails.
bool InitContainerFields(ContainerFields* fields, const std::string& holder_name,
                         const std::uint8_t private_value[18]);

// The scrambled 313-byte blob of *fields. False, with *error, when the seal
// does not reproduce the issuer block (vary_free_bits off, or no other free
// bits found).
bool MakeContainer(const SealKey& seal, const ContainerFields& fields,
                   std::uint8_t blob[cf::kContainerSize], std::string* error);

// XORs every byte with kScrambleByte: blob to container and back.
void ScrambleContainer(std::uint8_t data[cf::kContainerSize]);

// A fresh private value: 18 bytes from cf::SystemRandom. False when the
// system generator fails.
bool NewPrivateValue(std::uint8_t private_value[18]);

// The public numbers Y0, Y1, Y2 of x, fully reduced.
PublicNumbers PublicNumbersOf(const std::uint8_t private_value[18]);

// Words for a status of cf::DecodeKeyContainer, for diagnostics.
const char* KeyStatusWords(int status);

}  // namespace issuer
