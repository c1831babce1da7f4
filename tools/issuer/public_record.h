// The issuer's side of public key records: laying out the binary form and
// the text form of a key's record. The library only reads records; making
// them belongs to whoever issues keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace issuer {

// Public numbers of a key: Y0, Y1, Y2 (64-byte little-endian numbers) and an
// optional fourth number that verification never reads.
struct PublicNumbers {
  std::uint8_t y[3][64];
};

// Binary form: checksum, length, version, name length, holder name, then the
// numbers. numbers_bytes is how many bytes of the numbers are stored (0 to 256;
// 192 stores Y0..Y2 whole; more takes bytes of fourth, which is then required,
// fewer cuts the numbers short). The holder name must be 23 to 128 bytes.
// Returns an empty vector when an argument is out of range.
std::vector<std::uint8_t> BinaryPublicRecord(const std::string& holder_name,
                                             const PublicNumbers& numbers, std::int32_t version = 1,
                                             std::size_t numbers_bytes = 192,
                                             const std::uint8_t* fourth = nullptr);

// Text form: the tag ("0001" or "0002") and the binary form in the 64-character
// encoding, NUL-terminated. The returned string holds the characters without
// the NUL; .c_str() is the record as the loader takes it.
std::string TextPublicRecord(const std::vector<std::uint8_t>& binary, const char* tag = "0001");

// Sets the checksum of a binary record after its bytes from offset 4 changed.
void FixRecordChecksum(std::vector<std::uint8_t>* record);

}  // namespace issuer
