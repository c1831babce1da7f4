// What a secret says of the key it is: the holder name and public numbers
// of a private key container or private key file, the modulus of a seal
// secret. A protected key file's header carries it in the clear (so a
// reader can tell which key a file holds without its passphrase), and a
// bare container is held against a public key record with it, since the
// container alone cannot show that its holder name or exponent is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "public_record.h"

namespace issuer {

inline constexpr std::size_t kFingerprintSize = 16;

enum class SecretKind : std::uint8_t {
  kContainer = 1,   // the 313 bytes of a private key container
  kSealSecret = 2,  // a seal secret file (seal_p, seal_q)
  kPrivateKey = 3,  // a private key file (private_value, holder_name)
};
// "private key container", "seal secret", "private key file".
const char* SecretKindWords(SecretKind kind);

// What a secret says of itself, and a protected file's header of it.
struct SecretIdentity {
  std::uint8_t holder_name[128];  // the container's field: the name, then zero bytes
  PublicNumbers numbers;
  std::uint8_t seal_modulus[20];
  std::uint8_t fingerprint[kFingerprintSize];
};

// The bare secret's identity: a container this build's seal opens (expired
// or flagged ones too), a seal secret whose factors multiply to a 160-bit
// modulus, a private key file with a sound holder name and private value.
// False, with *error in words, for bytes that are not such a secret.
bool IdentifySecret(SecretKind kind, const std::uint8_t* bare, std::size_t n,
                    SecretIdentity* identity, std::string* error);

// The identity a public key record names: its holder name followed by
// zero bytes, its numbers (those a short record leaves out read as zero)
// and their fingerprint. binary is the record in binary form, sound (the
// loader accepted it).
void IdentifyRecord(const std::uint8_t* binary, std::size_t n, SecretIdentity* identity);

// Whether two identities name the same key (holder name field and public
// numbers), or the same seal. *difference, when given, says what differs:
// "its holder name differs", "its public numbers differ", both, or "its
// seal modulus differs".
bool SameIdentity(SecretKind kind, const SecretIdentity& a, const SecretIdentity& b,
                  std::string* difference = nullptr);

// Whether a bare container (313 bytes, scrambled) is the key that a public
// key record (binary form, sound) names: its holder name field and the
// public numbers of its private value against the record's. A container
// alone cannot show damage to those bytes (it has no check over them), so a
// signer given the record holds the container against it before it signs.
// False, with *difference in words ("its public numbers differ", ...),
// also for a container that does not decode.
bool ContainerMatchesRecord(const std::uint8_t* blob, std::size_t n, const std::uint8_t* record,
                            std::size_t record_size, std::string* difference);

}  // namespace issuer
