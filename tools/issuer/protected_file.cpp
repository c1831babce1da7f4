#include "protected_file.h"

#include <cstring>

#include "core.h"
#include "fingerprint.h"
#include "keys/signing_key.h"
#include "platform/platform.h"
#include "secret_file.h"

namespace issuer {
namespace {

constexpr std::uint8_t kKdfArgon2id = 1;
constexpr std::uint8_t kAeadChaCha20Poly1305 = 1;

// Field offsets of the header (protected_file.h).
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kHeaderSizeAt = 10;
constexpr std::size_t kKindAt = 12;
constexpr std::size_t kKdfAt = 13;
constexpr std::size_t kAeadAt = 14;
constexpr std::size_t kPassesAt = 16;
constexpr std::size_t kMemoryAt = 20;
constexpr std::size_t kLanesAt = 24;
constexpr std::size_t kSecretSizeAt = 28;
constexpr std::size_t kSaltAt = 32;
constexpr std::size_t kNonceAt = 48;
constexpr std::size_t kHolderAt = 64;
constexpr std::size_t kNumbersAt = 192;
constexpr std::size_t kFingerprintAt = 384;
// Bytes that must be zero: 15, 60..63, 400..415.
constexpr std::size_t kZeroRuns[][2] = {{15, 1}, {60, 4}, {400, 16}};
static_assert(kNumbersAt + 192 == kFingerprintAt && kFingerprintAt + 16 == 400 &&
              400 + 16 == kProtectedHeaderSize);
static_assert(kHolderAt + 128 == kNumbersAt && kNonceAt + kAeadNonceSize == 60);

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The largest bare secret of each kind: a container is exactly its 313
// bytes, a key-value file at most what the readers of such files take.
std::size_t MaxSecretSize(SecretKind kind) {
  return kind == SecretKind::kContainer ? cf::kContainerSize : kMaxKeyValueFile;
}

bool KnownKind(std::uint8_t kind) {
  return kind >= 1 && kind <= 3;
}

void LayOutHeader(const ProtectedHeader& h, std::uint8_t out[kProtectedHeaderSize]) {
  std::memset(out, 0, kProtectedHeaderSize);
  std::memcpy(out, kProtectedMagic, sizeof kProtectedMagic);
  Put16(out + kVersionAt, kProtectedVersion);
  Put16(out + kHeaderSizeAt, static_cast<std::uint16_t>(kProtectedHeaderSize));
  out[kKindAt] = static_cast<std::uint8_t>(h.kind);
  out[kKdfAt] = kKdfArgon2id;
  out[kAeadAt] = kAeadChaCha20Poly1305;
  Put32(out + kPassesAt, h.kdf.passes);
  Put32(out + kMemoryAt, h.kdf.memory_kib);
  Put32(out + kLanesAt, h.kdf.lanes);
  Put32(out + kSecretSizeAt, h.secret_size);
  std::memcpy(out + kSaltAt, h.salt, kSaltSize);
  std::memcpy(out + kNonceAt, h.nonce, kAeadNonceSize);
  if (h.kind == SecretKind::kSealSecret) {
    std::memcpy(out + kNumbersAt, h.identity.seal_modulus, sizeof h.identity.seal_modulus);
  } else {
    std::memcpy(out + kHolderAt, h.identity.holder_name, sizeof h.identity.holder_name);
    std::memcpy(out + kNumbersAt, h.identity.numbers.y, sizeof h.identity.numbers.y);
    std::memcpy(out + kFingerprintAt, h.identity.fingerprint, kFingerprintSize);
  }
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

// The key of the AEAD, in locked memory.
bool DeriveFileKey(const std::uint8_t* passphrase, std::size_t passphrase_size,
                   const ProtectedHeader& h, common::SecretBytes* key, std::string* error) {
  if (!key->Reserve(kKdfKeySize)) {
    *error = "no memory for the key";
    return false;
  }
  key->Resize(kKdfKeySize);
  return Argon2id(passphrase, passphrase_size, h.salt, kSaltSize, h.kdf, key->data(), key->size(),
                  error);
}

}  // namespace

bool Argon2ParamsAllowed(const Argon2Params& p, std::string* error) {
  if (p.lanes < 1 || p.lanes > kMaxArgon2Lanes) {
    *error = "its KDF lanes are not 1 to " + std::to_string(kMaxArgon2Lanes);
    return false;
  }
  if (p.passes < 1 || p.passes > kMaxArgon2Passes) {
    *error = "its KDF passes are not 1 to " + std::to_string(kMaxArgon2Passes);
    return false;
  }
  if (p.memory_kib < 8 * p.lanes || p.memory_kib > kMaxArgon2MemoryKib) {
    *error = "its KDF memory is not 8 KiB a lane to 1 GiB";
    return false;
  }
  return true;
}

bool LooksProtected(const std::uint8_t* bytes, std::size_t n) {
  return n >= sizeof kProtectedMagic && std::memcmp(bytes, kProtectedMagic, 8) == 0;
}

bool ReadProtectedHeader(const std::uint8_t* file, std::size_t n, ProtectedHeader* h,
                         std::string* error) {
  *h = ProtectedHeader{};
  if (!LooksProtected(file, n)) {
    *error = "is not a protected key file";
    return false;
  }
  const std::string damaged = "is damaged: ";
  // The version first: a later format may lay out everything else anew.
  if (n < kHeaderSizeAt) {
    *error = damaged + "it ends inside its header";
    return false;
  }
  const std::uint16_t version = Get16(file + kVersionAt);
  if (version > kProtectedVersion) {
    *error = "was made by a newer cfcrypt (protected key file format " + std::to_string(version) +
             "; this one reads format " + std::to_string(kProtectedVersion) + ")";
    return false;
  }
  if (n < kProtectedHeaderSize) {
    *error = damaged + "it ends inside its header";
    return false;
  }
  std::string why;
  if (version != kProtectedVersion) {
    why = "its format version is 0";
  } else if (Get16(file + kHeaderSizeAt) != kProtectedHeaderSize) {
    why = "its header size is not " + std::to_string(kProtectedHeaderSize);
  } else if (!KnownKind(file[kKindAt])) {
    why = "it names no known kind of secret";
  } else if (file[kKdfAt] != kKdfArgon2id) {
    why = "it names no known KDF";
  } else if (file[kAeadAt] != kAeadChaCha20Poly1305) {
    why = "it names no known cipher";
  }
  for (const auto& run : kZeroRuns) {
    if (why.empty() && !AllZero(file + run[0], run[1])) why = "a field that must be zero is not";
  }
  if (why.empty()) {
    h->kind = static_cast<SecretKind>(file[kKindAt]);
    h->kdf.passes = Get32(file + kPassesAt);
    h->kdf.memory_kib = Get32(file + kMemoryAt);
    h->kdf.lanes = Get32(file + kLanesAt);
    h->secret_size = Get32(file + kSecretSizeAt);
    std::memcpy(h->salt, file + kSaltAt, kSaltSize);
    std::memcpy(h->nonce, file + kNonceAt, kAeadNonceSize);
    Argon2ParamsAllowed(h->kdf, &why);
  }
  if (why.empty()) {
    SecretIdentity& id = h->identity;
    if (h->kind == SecretKind::kSealSecret) {
      std::memcpy(id.seal_modulus, file + kNumbersAt, sizeof id.seal_modulus);
      if (!AllZero(file + kHolderAt, 128) || !AllZero(file + kNumbersAt + 20, 192 - 20) ||
          !AllZero(file + kFingerprintAt, kFingerprintSize)) {
        why = "a field that must be zero is not";
      }
    } else {
      std::memcpy(id.holder_name, file + kHolderAt, sizeof id.holder_name);
      std::memcpy(id.numbers.y, file + kNumbersAt, sizeof id.numbers.y);
      std::memcpy(id.fingerprint, file + kFingerprintAt, kFingerprintSize);
      std::uint8_t computed[kFingerprintSize];
      FingerprintBytes(id.numbers, computed);
      if (std::memcmp(computed, id.fingerprint, kFingerprintSize) != 0) {
        why = "its fingerprint is not that of its public numbers";
      }
    }
  }
  if (why.empty()) {
    const std::size_t most = MaxSecretSize(h->kind);
    const bool exact = h->kind != SecretKind::kContainer || h->secret_size == cf::kContainerSize;
    if (h->secret_size == 0 || h->secret_size > most || !exact) {
      why = "its secret's size does not fit a " + std::string(SecretKindWords(h->kind));
    } else if (n != kProtectedHeaderSize + h->secret_size + kAeadTagSize) {
      why = n < kProtectedHeaderSize + h->secret_size + kAeadTagSize ? "it is cut short"
                                                                     : "bytes follow its end";
    }
  }
  if (!why.empty()) {
    *error = damaged + why;
    return false;
  }
  return true;
}

bool ProtectSecret(SecretKind kind, const std::uint8_t* bare, std::size_t n,
                   const std::uint8_t* passphrase, std::size_t passphrase_size,
                   const Argon2Params& params, std::vector<std::uint8_t>* file, std::string* error,
                   const SecretIdentity* identity) {
  file->clear();
  ProtectedHeader h;
  h.kind = kind;
  h.kdf = params;
  std::string why;
  if (!Argon2ParamsAllowed(params, &why)) {
    *error = "the KDF parameters are not allowed: " + why.substr(4);
    return false;
  }
  if (n == 0 || n > MaxSecretSize(kind)) {
    *error =
        "is not a " + std::string(SecretKindWords(kind)) + " (" + std::to_string(n) + " bytes)";
    return false;
  }
  if (identity != nullptr) {
    h.identity = *identity;
  } else if (!IdentifySecret(kind, bare, n, &h.identity, error)) {
    return false;
  }
  h.secret_size = static_cast<std::uint32_t>(n);
  if (!cf::SystemRandom(h.salt, kSaltSize) || !cf::SystemRandom(h.nonce, kAeadNonceSize)) {
    *error = "the system random generator failed";
    return false;
  }
  common::SecretBytes key;
  if (!DeriveFileKey(passphrase, passphrase_size, h, &key, error)) return false;
  file->resize(kProtectedHeaderSize + n + kAeadTagSize);
  LayOutHeader(h, file->data());
  if (!AeadEncrypt(key.data(), h.nonce, file->data(), kProtectedHeaderSize, bare, n,
                   file->data() + kProtectedHeaderSize)) {
    file->clear();
    *error = "the secret could not be encrypted";
    return false;
  }
  return true;
}

OpenResult OpenProtected(const std::uint8_t* file, std::size_t n, const std::uint8_t* passphrase,
                         std::size_t passphrase_size, ProtectedHeader* h, common::SecretBytes* bare,
                         std::string* error) {
  bare->Release();
  if (!ReadProtectedHeader(file, n, h, error)) return OpenResult::kRefused;
  common::SecretBytes key;
  if (!DeriveFileKey(passphrase, passphrase_size, *h, &key, error)) return OpenResult::kFailed;
  if (!bare->Reserve(h->secret_size)) {
    *error = "no memory for the secret";
    return OpenResult::kFailed;
  }
  bare->Resize(h->secret_size);
  if (!AeadDecrypt(key.data(), h->nonce, file, kProtectedHeaderSize, file + kProtectedHeaderSize,
                   bare->size(), bare->data())) {
    bare->Release();
    *error = kWrongPassphraseWords;
    return OpenResult::kWrongOrDamaged;
  }
  // Authenticated: it is what was protected. It must still be the secret its
  // header names, which a reader without the passphrase was told of.
  SecretIdentity inside;
  std::string why;
  std::string difference;
  if (!IdentifySecret(h->kind, bare->data(), bare->size(), &inside, &why)) {
    difference = "holds no " + std::string(SecretKindWords(h->kind)) + " (it " + why + ")";
  } else if (!SameIdentity(h->kind, inside, h->identity, &why)) {
    difference = "the " + std::string(SecretKindWords(h->kind)) +
                 " it holds is not the one its header names (" + why + ")";
  }
  cf::SecureWipe(&inside, sizeof inside);
  if (!difference.empty()) {
    bare->Release();
    *error = difference;
    return OpenResult::kMismatch;
  }
  return OpenResult::kOpened;
}

}  // namespace issuer
