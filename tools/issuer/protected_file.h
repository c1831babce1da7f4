// Protected key files: a private key container, a seal secret or a private
// key file kept under a passphrase. doc/protected-key-file.md describes the
// format for other readers; in short (numbers little-endian):
//
//   0    8  magic 89 43 46 4B 0D 0A 1A 0A ("\x89CFK\r\n\x1a\n")
//   8    2  format version, 1
//   10   2  header size, 416
//   12   1  kind: 1 private key container, 2 seal secret, 3 private key file
//   13   1  KDF: 1 Argon2id (version 1.3)
//   14   1  AEAD: 1 ChaCha20-Poly1305 (RFC 8439)
//   15   1  zero
//   16   4  KDF passes t
//   20   4  KDF memory m in KiB
//   24   4  KDF lanes p
//   28   4  size n of the secret (the bare file's bytes)
//   32  16  salt
//   48  12  nonce
//   60   4  zero
//   64 128  holder name field, zero-padded (kinds 1 and 3; zero for 2)
//   192 192 public numbers Y0, Y1, Y2 (kinds 1 and 3), or the seal modulus
//           in the first 20 bytes (kind 2), as the bare secret gives them
//   384 16  fingerprint bytes of Y0..Y2 (issuer/fingerprint.h; zero for 2)
//   400 16  zero
//   416 n   the bare file's bytes, encrypted
//   416+n 16 the tag, over the header (as associated data) and the secret
//
// The key of the AEAD is Argon2id(passphrase, salt) under the header's
// parameters, 32 bytes. The header is in the clear so that a reader can say
// which key a file holds without the passphrase; it is authenticated with
// the rest, and once the secret is opened it must also say what the secret
// says of itself (its holder name and public numbers, or its seal modulus).
// Nothing of the bare secret can be had without the passphrase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/secret_memory.h"
#include "key_crypto.h"
#include "key_identity.h"

namespace issuer {

inline constexpr std::uint8_t kProtectedMagic[8] = {0x89, 'C', 'F', 'K', '\r', '\n', 0x1A, '\n'};
inline constexpr std::uint16_t kProtectedVersion = 1;
inline constexpr std::size_t kProtectedHeaderSize = 416;
inline constexpr std::size_t kSaltSize = 16;

// The default cost: 64 MiB, three passes, four lanes (RFC 9106's second
// recommended setting), the lanes filled on four threads.
inline constexpr Argon2Params kDefaultArgon2 = {3, 64 * 1024, 4};
// What a file may ask for, written or read: at most 1 GiB (a 32-bit
// process can have no more), 1 to 100 passes, 1 to 16 lanes.
inline constexpr std::uint32_t kMaxArgon2MemoryKib = 1024 * 1024;
inline constexpr std::uint32_t kMaxArgon2Passes = 100;
inline constexpr std::uint32_t kMaxArgon2Lanes = 16;
// Whether params lie in those bounds (and memory at least 8 KiB a lane, as
// Argon2 wants); *error says which does not.
bool Argon2ParamsAllowed(const Argon2Params& params, std::string* error);

struct ProtectedHeader {
  SecretKind kind = SecretKind::kContainer;
  Argon2Params kdf;
  std::uint32_t secret_size = 0;
  std::uint8_t salt[kSaltSize] = {};
  std::uint8_t nonce[kAeadNonceSize] = {};
  SecretIdentity identity = {};
};

// The magic: a protected key file, sound or not.
bool LooksProtected(const std::uint8_t* bytes, std::size_t n);

// Reads the header of a whole file's bytes and checks everything that can
// be checked without the passphrase: version, sizes, kind, KDF, AEAD,
// parameters, zero fields, the holder name's form, the fingerprint against
// the numbers, and the file's length. False with *error in words: "made by
// a newer cfcrypt (format version N)" for a later version, else what is
// wrong ("is damaged: ...").
bool ReadProtectedHeader(const std::uint8_t* file, std::size_t n, ProtectedHeader* header,
                         std::string* error);

// Makes the protected file of a bare secret under a passphrase: a fresh
// salt and nonce from the system's generator. The header names what the
// secret says of itself (IdentifySecret), or identity when given: for the
// secrets of a parameter set other than this build's, whose public numbers
// only their maker can compute (paramgen). False, with *error, when the
// bare bytes are not a secret of that kind, the parameters are not
// allowed, or the system fails.
bool ProtectSecret(SecretKind kind, const std::uint8_t* bare, std::size_t n,
                   const std::uint8_t* passphrase, std::size_t passphrase_size,
                   const Argon2Params& params, std::vector<std::uint8_t>* file, std::string* error,
                   const SecretIdentity* identity = nullptr);

enum class OpenResult {
  kOpened,
  kRefused,         // the header is not sound (*error says why)
  kWrongOrDamaged,  // the tag does not match: a wrong passphrase, or damage
  kMismatch,        // authenticated, but the secret is not the one the header names
  kFailed,          // the system failed (no memory); *error says why
};
// The one sentence for kWrongOrDamaged, the same everywhere.
inline constexpr char kWrongPassphraseWords[] = "wrong passphrase, or the file is damaged";

// Opens a protected file's bytes with a passphrase: *bare receives the bare
// secret, byte for byte the one that was protected (wiped and empty unless
// kOpened). *header is filled whenever the header was read.
OpenResult OpenProtected(const std::uint8_t* file, std::size_t n, const std::uint8_t* passphrase,
                         std::size_t passphrase_size, ProtectedHeader* header,
                         common::SecretBytes* bare, std::string* error);

}  // namespace issuer
