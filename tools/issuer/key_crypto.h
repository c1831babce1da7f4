// The two primitives that protect secrets at rest with a passphrase, from a
// well-kept library (libgcrypt, natively and in the Windows build alike, so
// both sides compute the same bytes):
//
//   Argon2id (version 1.3, RFC 9106), which stretches a passphrase and a
//   salt into a key, at a cost in memory and time that the caller picks;
//   ChaCha20-Poly1305 (RFC 8439), the AEAD that encrypts and authenticates a
//   secret under that key, with associated data that is authenticated too.
//
// Nothing here keeps state between calls but the library's own, set up once
// (thread-safe). Key material handed in is only read; the library's copies
// (the cipher's context, the KDF's working memory) are released by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace issuer {

inline constexpr std::size_t kKdfKeySize = 32;     // ChaCha20's key
inline constexpr std::size_t kAeadNonceSize = 12;  // RFC 8439's nonce
inline constexpr std::size_t kAeadTagSize = 16;    // Poly1305's tag

struct Argon2Params {
  std::uint32_t passes = 0;      // t, at least 1
  std::uint32_t memory_kib = 0;  // m, at least 8 per lane
  std::uint32_t lanes = 0;       // p, at least 1
};

// Argon2id of (passphrase, salt) under params, out_size bytes into out.
// secret and associated_data are Argon2's optional inputs K and X (RFC 9106
// section 3.1); the file format passes neither. Lanes are filled on
// threads of their own (threads false: one after the other, the same
// bytes, for the tests). The passphrase must not be
// empty. False, with *error (and out wiped), when the parameters are out of
// Argon2's range or the library refuses (no memory).
bool Argon2id(const std::uint8_t* passphrase, std::size_t passphrase_size, const std::uint8_t* salt,
              std::size_t salt_size, const Argon2Params& params, std::uint8_t* out,
              std::size_t out_size, std::string* error, const std::uint8_t* secret = nullptr,
              std::size_t secret_size = 0, const std::uint8_t* associated_data = nullptr,
              std::size_t associated_size = 0, bool threads = true);

// ChaCha20-Poly1305: n bytes of plain become n bytes of cipher text followed
// by the 16-byte tag (out holds n + 16). False when the library fails.
bool AeadEncrypt(const std::uint8_t key[kKdfKeySize], const std::uint8_t nonce[kAeadNonceSize],
                 const std::uint8_t* aad, std::size_t aad_size, const std::uint8_t* plain,
                 std::size_t n, std::uint8_t* out);

// The reverse: n bytes of cipher text and the tag that follows them (in
// holds n + 16) become n bytes of plain. False when the tag does not match
// (wrong key, or any byte of the cipher text, the tag or the associated data
// changed), and then plain holds zero bytes only.
bool AeadDecrypt(const std::uint8_t key[kKdfKeySize], const std::uint8_t nonce[kAeadNonceSize],
                 const std::uint8_t* aad, std::size_t aad_size, const std::uint8_t* in,
                 std::size_t n, std::uint8_t* plain);

// The library and its version, for --version.
std::string CryptoLibraryVersion();

}  // namespace issuer
