// Reading the issuer's secret files: `name = value` lines, as in
// devkeys/seal-secret.txt (seal_p, seal_q) and devkeys/dev-private.txt
// (private_value, holder_name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace issuer {

// Parses `name = value` lines. Blank lines and lines whose first non-blank
// character is # are skipped; spaces and tabs around name and value are
// dropped, CR line ends are accepted. A value runs to the end of its line (a #
// inside it is part of the value: holder names may hold one). A line without
// "=", an empty name or a repeated name is an error: *error names the line and
// the result is false.
bool ParseKeyValueText(const std::string& text, std::map<std::string, std::string>* out,
                       std::string* error);
// ParseKeyValueText over a whole file of at most kMaxKeyValueFile bytes. On
// failure *error says why in words ("is a folder", "cannot be opened: no such
// file", a line's fault) without repeating the path: callers name the file
// and its role. The file's bytes are wiped from memory before the return; on
// failure *out is left empty.
inline constexpr std::size_t kMaxKeyValueFile = 1 << 16;
bool ReadKeyValueFile(const std::string& path, std::map<std::string, std::string>* out,
                      std::string* error);

// Overwrites every value with zero bytes and empties the map. For entries that
// held a secret (private_value, seal_p, seal_q) once they have been parsed.
void WipeEntries(std::map<std::string, std::string>* entries);

// A hexadecimal integer written most significant digit first (leading zeros
// allowed) as `size` little-endian bytes. False for an empty value, a non-hex
// digit or a value that does not fit.
bool ParseHexNumber(const std::string& hex, std::uint8_t* out, std::size_t size);
// Exactly `size` bytes written in memory order as 2*size hex digits.
bool ParseHexBytes(const std::string& hex, std::uint8_t* out, std::size_t size);

// The seal modulus's factors, 80-bit numbers as little-endian bytes.
struct SealSecret {
  std::uint8_t p[10];
  std::uint8_t q[10];
};
// seal_p and seal_q from a parsed file.
bool ParseSealSecret(const std::map<std::string, std::string>& entries, SealSecret* out,
                     std::string* error);

// A private key as the development key file names it.
struct PrivateKeyFile {
  std::uint8_t private_value[18];  // memory order
  std::string holder_name;
};
// private_value (36 hex digits in memory order) and holder_name (any text).
bool ParsePrivateKeyFile(const std::map<std::string, std::string>& entries, PrivateKeyFile* out,
                         std::string* error);

}  // namespace issuer
