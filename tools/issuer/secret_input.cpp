#include "secret_input.h"

#include <cstring>
#include <vector>

#include "core.h"
#include "keys/key_format.h"
#include "keys/pubkey.h"
#include "keys/signing_key.h"
#include "secret_file.h"

namespace issuer {
namespace {

bool IsContainer(const std::uint8_t* bytes, std::size_t n) {
  if (n != cf::kContainerSize) return false;
  for (std::size_t i = 0; i < cf::kContainerLabelSize; ++i) {
    if (static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte) !=
        static_cast<std::uint8_t>(cf::kContainerLabel[i])) {
      return false;
    }
  }
  return true;
}

// A public key record the loader takes, in either form (a text form may end
// with a line break).
bool IsPublicRecord(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0 || n > 2 * cf::kPublicRecordMaxSize) return false;
  std::vector<std::uint8_t> record(bytes, bytes + n);
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.pop_back();
  record.resize(std::max(record.size(), std::size_t{cf::kPublicRecordMaxSize}) + 1, 0);
  std::int32_t length = 0;
  return cf::LoadPublicKey(nullptr, record.data(), &length) == cf::kOk &&
         (record[0] == '0' || static_cast<std::size_t>(length) == n);
}

// A `name = value` line of that name at the start of a line.
bool HasLine(const std::uint8_t* bytes, std::size_t n, const char* name) {
  const std::size_t k = std::strlen(name);
  for (std::size_t at = 0; at + k <= n; ++at) {
    if ((at == 0 || bytes[at - 1] == '\n') && std::memcmp(bytes + at, name, k) == 0) return true;
  }
  return false;
}

std::string WantedWords(SecretKind want) {
  return want == SecretKind::kContainer ? "a private key container"
                                        : "a " + std::string(SecretKindWords(want));
}

}  // namespace

std::string WhatKeyFileIs(const std::uint8_t* bytes, std::size_t n) {
  if (LooksProtected(bytes, n)) {
    if (n > 12 && bytes[12] >= 1 && bytes[12] <= 3)
      return "a protected " + std::string(SecretKindWords(static_cast<SecretKind>(bytes[12])));
    return "a protected key file";
  }
  if (IsContainer(bytes, n)) return "a private key container";
  if (HasLine(bytes, n, "seal_p")) return "a seal secret";
  if (HasLine(bytes, n, "private_value")) return "a private key file";
  if (IsPublicRecord(bytes, n)) return "a public key record";
  return std::string();
}

SecretStatus OpenSecret(const std::uint8_t* bytes, std::size_t n, SecretKind want,
                        const common::PassphraseOptions& options, const std::string& prompt_name,
                        OpenedSecret* out, std::string* error) {
  out->bare.Release();
  out->was_protected = false;
  const std::string is = WhatKeyFileIs(bytes, n);
  const std::string wanted = WantedWords(want);
  if (LooksProtected(bytes, n)) {
    out->was_protected = true;
    if (!ReadProtectedHeader(bytes, n, &out->header, error)) return SecretStatus::kRefused;
    if (out->header.kind != want) {
      *error = "is " + is + ", not " + wanted;
      return SecretStatus::kRefused;
    }
    common::SecretBytes passphrase;
    common::PassphraseFault fault;
    if (!common::ObtainPassphrase(options, prompt_name, false, &passphrase, &fault, error)) {
      if (fault == common::PassphraseFault::kFile)
        *error = "needs a passphrase, and the passphrase file " + options.file + " " + *error;
      return fault == common::PassphraseFault::kTerminal ? SecretStatus::kRefused
                                                         : SecretStatus::kNoPassphrase;
    }
    switch (OpenProtected(bytes, n, passphrase.data(), passphrase.size(), &out->header, &out->bare,
                          error)) {
      case OpenResult::kOpened:
        return SecretStatus::kOpened;
      case OpenResult::kFailed:
        return SecretStatus::kFailed;
      case OpenResult::kMismatch:
        *error = "is damaged: " + *error;
        return SecretStatus::kRefused;
      default:
        return SecretStatus::kRefused;
    }
  }
  const bool right =
      want == SecretKind::kContainer ? IsContainer(bytes, n) : is.empty() || is == wanted;
  if (!right) {
    if (!is.empty()) {
      *error = "is " + is + ", not " + wanted;
    } else {
      *error = "is " + std::to_string(n) + " bytes; a private key container has exactly " +
               std::to_string(cf::kContainerSize);
    }
    return SecretStatus::kRefused;
  }
  if (!out->bare.Reserve(n) || !out->bare.Append(bytes, n)) {
    *error = "no memory for the secret";
    return SecretStatus::kFailed;
  }
  return SecretStatus::kOpened;
}

}  // namespace issuer
