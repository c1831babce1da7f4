#include "output/verify_words.h"

#include "common/file_io.h"
#include "common/file_errors.h"

namespace cli {

std::string VerifyStatusWords(cf::Status status) {
  switch (status) {
    case cf::kOk:
      return "good signature";
    case cf::kErrOpen:
      return "cannot be opened";
    case cf::kErrBadSignature:
      return "bad signature";
    case cf::kErrKeyRecord:
      return "malformed public key record";
    case cf::kErrNoContext:
      return "not enough memory to verify";
    case cf::kErrKeyVersion:
      return "public key record of an unknown version";
    case cf::kErrEncode:
      return "signature value cannot be encoded";
    case cf::kErrArgument:
      return "empty file";
    case cf::kErrAccess:
      return "cannot be read (access denied or read error)";
    case cf::kErrNotFound:
      return "no such file";
    case cf::kErrNoRecord:
      return "no signature record of the key";
    case cf::kErrNoMemory:
      return "not enough memory to read the file";
    case cf::kCheckFailed:
      return "signature does not check out";
    case cf::kKeyCheckValue:
      return "key container check value is wrong";
    case cf::kKeyLabel:
      return "key container label or issuer seal is wrong";
    case cf::kKeyFlagBit0:
      return "key is disabled (key flag bit 0)";
    case cf::kKeyFlagBit1:
      return "key is restricted (key flag bit 1)";
    case cf::kKeyExpired:
      return "key has expired";
    case cf::kKeyExpiresSoon:
      return "key expires within a month";
    default:
      return "unexpected status " + std::to_string(status);
  }
}

bool IsReadFailure(cf::Status status) {
  return status == cf::kErrNotFound || status == cf::kErrAccess || status == cf::kErrOpen ||
         status == cf::kErrNoMemory;
}

std::string ReadFailureWords(const std::string& path, std::uint64_t size_before,
                             cf::Status status) {
  if (status == cf::kErrAccess) {
    common::OpenedFile opened;
    if (common::OpenForReading(nullptr, path, common::OpenOptions{}, &opened) == 0) {
      common::CloseFile(&opened);
      if (opened.info.kind == common::FileKind::kRegular && opened.info.size < size_before) {
        return common::kShrankWords;
      }
    }
  }
  return VerifyStatusWords(status);
}

}  // namespace cli
