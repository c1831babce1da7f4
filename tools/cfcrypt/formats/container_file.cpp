#include "formats/container_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core.h"
#include "files/files.h"
#include "formats/key_files.h"
#include "issuer/key_maker.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "output/diagnostics.h"

namespace cli {
namespace {

std::string DateWords(const cf::SigningKey& key) {
  char text[24];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(key.valid_until[2]),
                static_cast<unsigned>(key.valid_until[1]),
                static_cast<unsigned>(key.valid_until[0]));
  return text;
}

// The words for a status of DecodeKeyContainer on the unscrambled copy in
// key->container (decoded already).
std::string StatusWords(std::int16_t status, cf::SigningKey* key) {
  switch (status) {
    case cf::kKeyLabel: {
      if (std::memcmp(key->container + cf::kContainerLabelAt, cf::kContainerLabel,
                      cf::kContainerLabelSize) != 0) {
        return std::string("not a key container (its label is not \"") + cf::kContainerLabel +
               "\")";
      }
      // The issuer block is checked on a copy of its own: the decoder's
      // working copy is gone.
      std::uint8_t block[cf::kIssuerBlockSize];
      std::memcpy(block, key->container + cf::kIssuerBlockAt, sizeof block);
      const bool issuer_ok = cf::CheckIssuerBlock(block);
      cf::SecureWipe(block, sizeof block);
      if (!issuer_ok) {
        return "its issuer block fails its check (not sealed with this build's seal, or "
               "damaged)";
      }
      return "its private length is above 32 bytes";
    }
    case cf::kKeyFlagBit0:
    case cf::kKeyFlagBit1:
      return issuer::KeyStatusWords(status);
    case cf::kKeyCheckValue:
      return "its check value is not 0 (damaged key material)";
    case cf::kKeyExpired:
      return "expired: its end of validity, " + DateWords(*key) + ", lies before today";
    case cf::kKeyExpiresSoon:
      return "its end of validity, " + DateWords(*key) +
             ", lies before the same day of next month; keys stop signing a month before "
             "they expire";
    case 0:
      return "could not be loaded (no memory or no system randomness)";
    default:
      return issuer::KeyStatusWords(status);
  }
}

}  // namespace

bool LooksLikeContainer(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != cf::kContainerSize) return false;
  for (std::size_t i = 0; i < cf::kContainerLabelSize; ++i) {
    if (static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte) !=
        static_cast<std::uint8_t>(cf::kContainerLabel[i])) {
      return false;
    }
  }
  return true;
}

bool ReadKeyContainer(const std::string& path, std::vector<std::uint8_t>* blob) {
  blob->clear();
  FileKind kind = FileKind::kOther;
  int error_number = 0;
  if (path != "-" && ProbeFile(path, &kind, &error_number) && kind == FileKind::kFolder) {
    Error("key", path, "is a folder, not a key container");
    return false;
  }
  const std::string exactly = "a key container has exactly " + std::to_string(cf::kContainerSize);
  if (!ReadWholeFile(path, "key", blob, cf::kContainerSize, exactly)) {
    cf::SecureWipe(blob->data(), blob->size());
    blob->clear();
    return false;
  }
  if (blob->size() != cf::kContainerSize) {
    PublicRecordFacts facts;
    ExaminePublicRecord(*blob, &facts);
    if (!blob->empty() && facts.fault.empty()) {
      Error("key", path, "is a public key record, not a private key container");
    } else {
      Error("key", path, "is " + std::to_string(blob->size()) + " bytes; " + exactly);
    }
    cf::SecureWipe(blob->data(), blob->size());
    blob->clear();
    return false;
  }
  return true;
}

std::string ContainerRefusal(const std::uint8_t* blob) {
  // Zero-filled, like the loader's own key; wiped below whatever it holds.
  cf::SigningKey scratch;
  std::memset(&scratch, 0, sizeof scratch);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i)
    scratch.container[i] = static_cast<std::uint8_t>(blob[i] ^ cf::kScrambleByte);
  const std::int16_t status = cf::DecodeKeyContainer(&scratch);
  std::string words = StatusWords(status, &scratch);
  cf::SecureWipe(&scratch, sizeof scratch);
  return words;
}

issuer::SigningKeyPtr LoadKeyContainer(const std::string& path,
                                       const std::vector<std::uint8_t>& blob) {
  issuer::SigningKeyPtr key;
  if (blob.size() != cf::kContainerSize) {
    Error("key", path, "is not a key container");
    return key;
  }
  key.reset(cf::LoadPrivateKey(blob.data()));
  if (!key) Error("key", path, "refused: " + ContainerRefusal(blob.data()));
  return key;
}

std::string EscapeBytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c <= 0x7E && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

}  // namespace cli
