// Key fingerprints: a short text that tells public keys apart by their
// public numbers, where the key id (the holder name's first 22 bytes) may be
// shared by several keys.
//
// The fingerprint is the library's digest (SHA-0, as CF_HB computes it) of
// the 24 ASCII bytes "cfcrypt key fingerprint\n" followed by the 192 bytes
// of Y0, Y1 and Y2 as a public key record stores them (64 bytes each, least
// significant byte first; bytes a short record does not hold count as
// zero). Its first 16 bytes are written as 32 upper-case hexadecimal digits
// in eight groups of four: "1A2B 3C4D 5E6F 7A8B 9CAD BECF D0E1 F203".
//
// It names a key; it is no signature and proves nothing about who holds the
// key. The holder name is not part of it: two records with the same numbers
// and different names have the same fingerprint (and verify the same
// signatures). SHA-0 has known collision attacks, so someone who makes both
// keys could give them one fingerprint; it tells apart keys made honestly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "public_record.h"

namespace issuer {

inline constexpr char kFingerprintLabel[] = "cfcrypt key fingerprint\n";

// The fingerprint text of the public numbers.
std::string Fingerprint(const PublicNumbers& numbers);
// The 16 bytes the text shows, and the text of such bytes.
void FingerprintBytes(const PublicNumbers& numbers, std::uint8_t out[16]);
std::string FingerprintText(const std::uint8_t bytes[16]);

// The fingerprint of a binary public key record of size bytes (its holder
// name length read from offset 10); empty when the record is too short to
// hold a name.
std::string RecordFingerprint(const std::uint8_t* record, std::size_t size);

}  // namespace issuer
