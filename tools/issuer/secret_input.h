// Files that hold a secret, bare or protected, as the tools take them: a
// private key container (313 bytes, or protected), a seal secret or a
// private key file (text, or protected). A protected file is opened with a
// passphrase, which is asked for only then; a bare one is taken as it is.
// A file of another kind is named for what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/passphrase.h"
#include "common/secret_memory.h"
#include "protected_file.h"
#include "secret_file.h"

namespace issuer {

// The most a file holding a secret can have: a protected text file.
inline constexpr std::size_t kMaxSecretFile =
    kProtectedHeaderSize + kMaxKeyValueFile + kAeadTagSize;

// What the bytes of a file are, in the words a role mix-up names them with:
// "a private key container", "a protected seal secret", "a public key
// record", "a seal secret", "a private key file"; empty for none of these.
std::string WhatKeyFileIs(const std::uint8_t* bytes, std::size_t n);

enum class SecretStatus {
  kOpened,
  kNoPassphrase,  // protected, and no passphrase could be had (usage: exit 2)
  kRefused,       // another kind of file, damaged, or a wrong passphrase
  kFailed,        // the system failed (no memory)
};

struct OpenedSecret {
  common::SecretBytes bare;    // the bare secret
  bool was_protected = false;  // it came from a protected file
  ProtectedHeader header;      // of the protected file
};

// The bare secret of kind want in bytes: as it is when bare (a container
// must be 313 bytes with its label; a text file is left to its parser), or
// opened with a passphrase from options when protected (prompt_name names
// the file on the terminal). On failure *error says why in words that follow
// the file's name: "is a protected seal secret, not a private key
// container", "wrong passphrase, or the file is damaged", "needs a
// passphrase: ...", "needs a passphrase, and the passphrase file P cannot
// be opened: ...", "is damaged: ...".
SecretStatus OpenSecret(const std::uint8_t* bytes, std::size_t n, SecretKind want,
                        const common::PassphraseOptions& options, const std::string& prompt_name,
                        OpenedSecret* out, std::string* error);

}  // namespace issuer
