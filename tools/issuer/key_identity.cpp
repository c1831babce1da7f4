/*
 * Works out which key a secret or a public record stands for, and compares two such answers.
 * IdentifySecret sends a container through unscrambling and decoding, and the text kinds through
 * the key-value parser; a key's numbers are recomputed from its private value, while
 * IdentifyRecord copies those the record stores. Both zero the identity first, so fields that do
 * not apply stay zero and SameIdentity can compare whole fields byte by byte.
 */
#include "key_identity.h"

#include <cstring>
#include <map>

#include "core.h"
#include "fingerprint.h"
#include "key_maker.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "seal.h"
#include "secret_file.h"

namespace issuer {
namespace {

// A key's identity from its holder name field and private value.
void IdentifyKey(const std::uint8_t holder_name[128], const std::uint8_t x[18],
                 SecretIdentity* identity) {
  std::memcpy(identity->holder_name, holder_name, sizeof identity->holder_name);
  identity->numbers = PublicNumbersOf(x);
  FingerprintBytes(identity->numbers, identity->fingerprint);
}

bool IdentifyContainer(const std::uint8_t* bare, std::size_t n, SecretIdentity* identity,
                       std::string* error) {
  // The size must match exactly, as the loop below reads kContainerSize bytes from bare.
  if (n != cf::kContainerSize) {
    *error = "is not a private key container (" + std::to_string(n) + " bytes, not " +
             std::to_string(cf::kContainerSize) + ")";
    return false;
  }
  // Decoded on a zero-filled scratch key, wiped whatever it holds. The
  // fields are taken before the flag, check value and date tests, so a
  // container the loader refuses for those still says which key it is.
  cf::SigningKey scratch;
  std::memset(&scratch, 0, sizeof scratch);
  // XOR with the same byte undoes the scrambling, and working on the copy leaves the caller's
  // bytes as they were.
  for (std::size_t i = 0; i < cf::kContainerSize; ++i)
    scratch.container[i] = static_cast<std::uint8_t>(bare[i] ^ cf::kScrambleByte);
  const std::int16_t status = cf::DecodeKeyContainer(&scratch);
  // Any status but kKeyLabel counts as decoded, so an expired key still yields its identity.
  const bool decoded = status != cf::kKeyLabel;
  if (decoded) IdentifyKey(scratch.holder_name, scratch.private_value, identity);
  cf::SecureWipe(&scratch, sizeof scratch);
  if (!decoded) {
    *error =
        "is not a private key container that this build reads (its label, issuer seal or "
        "private length is wrong)";
  }
  return decoded;
}

bool IdentifyKeyValueText(SecretKind kind, const std::uint8_t* bare, std::size_t n,
                          SecretIdentity* identity, std::string* error) {
  std::string text(reinterpret_cast<const char*>(bare), n);
  std::map<std::string, std::string> entries;
  bool ok = ParseKeyValueText(text, &entries, error);
  // text is a second copy of the secret; it is wiped before the parse result is looked at, so a
  // failed parse leaves none behind either.
  cf::SecureWipe(text.data(), text.size());
  if (ok && kind == SecretKind::kSealSecret) {
    SealSecret secret = {};
    ok = ParseSealSecret(entries, &secret, error);
    // Only the modulus is filled in for a seal; name, numbers and fingerprint stay zero.
    if (ok) SealModulusOf(secret, identity->seal_modulus);
    cf::SecureWipe(&secret, sizeof secret);
  } else if (ok) {
    PrivateKeyFile key;
    ok = ParsePrivateKeyFile(entries, &key, error);
    // A longer name would overrun the 128-byte field below. Clearing ok instead of returning keeps
    // the wipes further down on the path.
    if (ok && key.holder_name.size() > sizeof identity->holder_name) {
      *error = "its holder_name has more than 128 bytes";
      ok = false;
    }
    if (ok) {
      // Zero padding gives the name the same form as a container's field, so identities from
      // either source compare equal.
      std::uint8_t field[128] = {};
      std::memcpy(field, key.holder_name.data(), key.holder_name.size());
      IdentifyKey(field, key.private_value, identity);
    }
    cf::SecureWipe(key.private_value, sizeof key.private_value);
  }
  // The parsed entries hold the secret values as text, so this runs on success and failure alike.
  WipeEntries(&entries);
  return ok;
}

}  // namespace

const char* SecretKindWords(SecretKind kind) {
  switch (kind) {
    case SecretKind::kContainer:
      return "private key container";
    case SecretKind::kSealSecret:
      return "seal secret";
    case SecretKind::kPrivateKey:
      return "private key file";
  }
  // Reached only for a value outside the enum; leaving out a default lets a compiler warn when a
  // new kind has no words.
  return "secret";
}

bool IdentifySecret(SecretKind kind, const std::uint8_t* bare, std::size_t n,
                    SecretIdentity* identity, std::string* error) {
  std::memset(identity, 0, sizeof *identity);
  if (kind == SecretKind::kContainer) return IdentifyContainer(bare, n, identity, error);
  return IdentifyKeyValueText(kind, bare, n, identity, error);
}

void IdentifyRecord(const std::uint8_t* binary, std::size_t n, SecretIdentity* identity) {
  std::memset(identity, 0, sizeof *identity);
  // The name length sits in bytes 10 and 11, low byte first, and the name starts at 12. On either
  // early return the identity stays all zero, fingerprint included.
  if (n < 12) return;
  const std::size_t name = static_cast<std::size_t>(binary[10] | (binary[11] << 8));
  if (name > sizeof identity->holder_name || 12 + name > n) return;
  std::memcpy(identity->holder_name, binary + 12, name);
  // Cannot wrap after the test above. With n = 150 and a 10-byte name, 128 bytes remain: Y0 and Y1
  // are copied and Y2 stays zero.
  std::size_t numbers = n - 12 - name;
  if (numbers > sizeof identity->numbers.y) numbers = sizeof identity->numbers.y;
  std::memcpy(identity->numbers.y, binary + 12 + name, numbers);
  FingerprintBytes(identity->numbers, identity->fingerprint);
}

bool SameIdentity(SecretKind kind, const SecretIdentity& a, const SecretIdentity& b,
                  std::string* difference) {
  if (kind == SecretKind::kSealSecret) {
    const bool same = std::memcmp(a.seal_modulus, b.seal_modulus, sizeof a.seal_modulus) == 0;
    if (!same && difference != nullptr) *difference = "its seal modulus differs";
    return same;
  }
  const bool name = std::memcmp(a.holder_name, b.holder_name, sizeof a.holder_name) == 0;
  // The fingerprint is not compared: it is derived from these numbers and adds nothing to them.
  const bool numbers = std::memcmp(a.numbers.y, b.numbers.y, sizeof a.numbers.y) == 0;
  // When both parts match, *difference keeps whatever it held.
  if (difference != nullptr) {
    if (!name && !numbers) {
      *difference = "its holder name and its public numbers differ";
    } else if (!name) {
      *difference = "its holder name differs";
    } else if (!numbers) {
      *difference = "its public numbers differ";
    }
  }
  return name && numbers;
}

bool ContainerMatchesRecord(const std::uint8_t* blob, std::size_t n, const std::uint8_t* record,
                            std::size_t record_size, std::string* difference) {
  SecretIdentity inside;
  SecretIdentity named;
  // difference doubles as the error output here, so unlike in SameIdentity it must not be null.
  if (!IdentifySecret(SecretKind::kContainer, blob, n, &inside, difference)) return false;
  IdentifyRecord(record, record_size, &named);
  const bool same = SameIdentity(SecretKind::kContainer, inside, named, difference);
  cf::SecureWipe(&inside, sizeof inside);
  return same;
}

}  // namespace issuer
