// Public key records: the check and the loading of one public key of the
// Schnorr scheme (mp/schnorr.h). Verification loads them into its context
// through LoadPublicKeyRecord (sign/verify.h).
//
// Binary form, all numbers little-endian:
//   offset 0   4 bytes  checksum: ByteSum of bytes 4..L-1
//   offset 4   2 bytes  length L, unsigned, 35..396
//   offset 6   4 bytes  version, signed, at most 1
//   offset 10  2 bytes  name length n, signed, 23..128
//   offset 12  n bytes  holder name, no terminator
//   then Y0, Y1, Y2 and a fourth number, 64 bytes each, as far as L reaches;
//   a number cut short by the end holds the bytes present as its low-order
//   bytes and those after it are absent.
// Text form: the tag "0001" or "0002", then the binary form in the 64-character
// encoding (codec/encoding.h), then a zero byte; at most 528 characters,
// since those decode to at most 396 bytes. A sound binary record never starts
// with a tag: its checksum is at most 392 * 255, far below either tag read
// as a little-endian word.
//
// The loader keeps no state and allocates nothing; it reads the record and
// writes only the caller's key and length out. All the data is public.
#pragma once

#include <cstdint>

#include "core.h"

namespace cf {

inline constexpr std::int32_t kPublicRecordMinSize = 35;   // 12 + a 23-byte name
inline constexpr std::int32_t kPublicRecordMaxSize = 396;  // 12 + 128 + 4 * 64
inline constexpr std::int32_t kHolderNameMin = 23;
inline constexpr std::int32_t kHolderNameMax = 128;
inline constexpr std::int32_t kPublicTextMaxChars = 528;  // decodes to 396 bytes
// The issuer label that every loaded key carries, whatever its record holds.
inline constexpr char kIssuerLabel[21] = "Quorvalen Lab SK 000";

// One loaded public key, laid out as the head of a VerifyContext.
struct PublicKey {
  std::uint8_t issuer_label[21];       // 20 label bytes, then a zero byte
  std::uint8_t holder_name[129];       // 23..128 name bytes, then zero bytes
  std::uint8_t public_numbers[4][64];  // Y0, Y1, Y2 and the fourth number
};
static_assert(sizeof(PublicKey) == 406);
static_assert(sizeof kIssuerLabel == sizeof(PublicKey::issuer_label));

// Classifies the form tag in the first four bytes of a public key record:
// 1 for "0001", 2 for "0002" (both mark the text form), 0 for anything else
// (the binary form); kErrArgument for a null pointer. Reads exactly 4 bytes.
std::int32_t FormTag(const void* record) noexcept;

// Checks the public key record at record (text or binary form) and, when key
// is given, loads it. Checks, in this order:
//   kErrArgument   record is null
//   kErrKeyRecord  text form whose character count, up to its zero byte and
//                  read as a signed 16-bit number, is negative or above 528
//                  (65,536 characters read as 0, 65,536 + k as k)
//   kErrKeyRecord  length field L below 35 or above 396
//                  (*length_out, when given, receives L from here on)
//   kErrKeyRecord  checksum mismatch
//   kErrKeyVersion version above 1
//   kErrKeyRecord  name length n below 23 or above 128, or L below 12 + n
// A sound record gives kOk. With key null nothing is written but length_out.
// Loading writes issuer_label (kIssuerLabel and its zero byte), the n name
// bytes and one zero byte into holder_name, and Y0, Y1, Y2 and the fourth
// number as far as the record holds them; every other byte of key keeps its
// value, and a rejected record leaves key untouched. A text form is decoded
// into a zero-filled 396-byte buffer, so bytes its text does not supply read
// as zero, and characters beyond those that the length field needs are
// ignored. A text form must be zero-terminated (it is read up to its zero
// byte, however far that is); a binary record must be readable for L bytes
// once the first checks have passed (its first 6 bytes always).
Status LoadPublicKey(PublicKey* key, const void* record, std::int32_t* length_out) noexcept;

}  // namespace cf
