#include "sign_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core.h"
#include "file_errors.h"
#include "frame/frame.h"
#include "keys/key_format.h"
#include "mp/params.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/sign.h"

namespace issuer {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

bool IsRecordShaped(const std::uint8_t* block) {
  return std::memcmp(block, cf::kOpeningMarker, sizeof cf::kOpeningMarker) == 0 &&
         std::memcmp(block + cf::kRecordSize - 2, cf::kClosingMarker, 2) == 0;
}

// Reads the whole file. Files of 2 GiB and more are refused before they are
// read into memory.
SignFileStatus ReadFile(const fs::path& path, Bytes* out, std::string* error) {
  out->clear();
  // Opening a folder fails on Windows ("permission denied") and succeeds on
  // POSIX until the first read: name it the same way on both.
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    *error = "is a folder";
    return SignFileStatus::kUnreadable;
  }
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot be opened: " + FileErrorWords(errno);
    return SignFileStatus::kUnreadable;
  }
  SignFileStatus status = SignFileStatus::kOk;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    out->insert(out->end(), chunk, chunk + got);
    if (out->size() > 0x7FFFFFFFu) {
      *error = "is 2 GiB or larger";
      status = SignFileStatus::kTooLarge;
      break;
    }
    if (got < sizeof chunk) {
      if (std::ferror(f)) {
        *error = "cannot be read: " + FileErrorWords(errno == 0 ? EIO : errno);
        status = SignFileStatus::kUnreadable;
      }
      break;
    }
  }
  std::fclose(f);
  return status;
}

// A name for the temporary file beside target that no other run picks.
fs::path TemporaryBeside(const fs::path& target) {
  std::uint8_t random[8] = {};
  if (!cf::SystemRandom(random, sizeof random)) {
    const std::uint32_t now = cf::ClockSeconds() ^ cf::ClockTicks();
    std::memcpy(random, &now, sizeof now);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag;
  for (std::uint8_t b : random) {
    tag += kDigits[b >> 4];
    tag += kDigits[b & 15];
  }
  fs::path temp = target;
  // Built by appending: GCC 12's -Wrestrict misfires on "literal" + string.
  std::string name = ".";
  name += target.filename().string();
  name += ".sign-";
  name += tag;
  name += ".tmp";
  temp.replace_filename(name);
  return temp;
}

// Writes bytes to a new temporary file beside target, flushes it to the disk,
// gives it target's permission bits and renames it over target. On failure
// the temporary file is removed and target is untouched.
bool ReplaceFile(const fs::path& target, const Bytes& bytes, std::string* error) {
  fs::path temp;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = TemporaryBeside(target);
    std::error_code ec;
    if (!fs::exists(temp, ec) && !ec) break;
    temp.clear();
  }
  if (temp.empty()) {
    *error = "no free name for a temporary file in its folder";
    return false;
  }
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot create a temporary file in its folder: " + FileErrorWords(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (ok) ok = FlushToDisk(f);
  const int write_errno = errno;
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (!ok) {
    *error =
        "cannot write the temporary file: " + FileErrorWords(write_errno == 0 ? EIO : write_errno);
    fs::remove(temp, ec);
    return false;
  }
  const fs::perms perms = fs::status(target, ec).permissions();
  if (!ec) fs::permissions(temp, perms, fs::perm_options::replace, ec);  // best effort
  fs::rename(temp, target, ec);
  if (ec) {
    *error = "cannot replace the file: " + FileErrorWords(ec);
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

std::int16_t LoadSigningKey(const std::uint8_t* blob, std::size_t size, SigningKeyPtr* key) {
  key->reset();
  if (blob == nullptr || size != cf::kContainerSize) return kKeyWrongSize;
  key->reset(cf::LoadPrivateKey(blob));
  if (*key) return 0;
  // The loader gives no reason; decode a scratch copy to find it.
  auto* scratch = static_cast<cf::SigningKey*>(cf::HeapAllocate(sizeof(cf::SigningKey)));
  if (scratch == nullptr) return kKeyNotLoaded;
  std::memset(scratch, 0, sizeof *scratch);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i)
    scratch->container[i] = static_cast<std::uint8_t>(blob[i] ^ cf::kScrambleByte);
  const std::int16_t status = cf::DecodeKeyContainer(scratch);
  cf::ReleaseSigningKey(scratch);
  return status != 0 ? status : kKeyNotLoaded;
}

SignFileStatus ResignData(cf::SigningKey* key, const Bytes& data, Bytes* out) {
  if (data.empty()) return SignFileStatus::kNoContent;
  if (data.size() > 0x7FFFFFFFu) return SignFileStatus::kTooLarge;
  const auto length = static_cast<std::int32_t>(data.size());
  std::int32_t content = length;
  if (cf::ScanTrailer(data.data(), length, nullptr, nullptr, &content) != cf::kOk)
    return SignFileStatus::kNoContent;
  // The scan keeps one byte of content ahead of every record, so data made of
  // records alone ends up with its first record taken for the content.
  if (content == cf::kRecordSize && IsRecordShaped(data.data())) return SignFileStatus::kNoContent;

  std::uint8_t record[cf::kRecordSize];
  std::uint8_t* place = record;
  std::int32_t record_length = 0;
  if (cf::SignData(key, data.data(), content, &place, &record_length) != cf::kOk ||
      record_length != cf::kRecordSize) {
    return SignFileStatus::kSignFailed;
  }

  const std::size_t first = static_cast<std::size_t>(content);
  const std::size_t count = (data.size() - first) / cf::kRecordSize;
  auto at = [&](std::size_t i) { return data.data() + first + i * cf::kRecordSize; };
  auto same_key = [&](std::size_t i) {
    return std::memcmp(at(i) + 4, record + 4, static_cast<std::size_t>(cf::kKeyIdSize)) == 0;
  };
  // The record a verifier would pick for this key is the one nearest the end.
  std::size_t mine = count;
  for (std::size_t i = count; i-- > 0;) {
    if (same_key(i)) {
      mine = i;
      break;
    }
  }
  Bytes result(data.begin(), data.begin() + content);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == mine) {
      result.insert(result.end(), record, record + cf::kRecordSize);
    } else if (!same_key(i)) {
      result.insert(result.end(), at(i), at(i) + cf::kRecordSize);
    }
  }
  if (mine == count) result.insert(result.end(), record, record + cf::kRecordSize);
  if ((result.size() - first) / cf::kRecordSize > static_cast<std::size_t>(cf::kMaxTrailerRecords))
    return SignFileStatus::kTooManyRecords;
  *out = std::move(result);
  return SignFileStatus::kOk;
}

SignFileResult SignFileWithKey(cf::SigningKey* key, const std::string& path) {
  SignFileResult result{SignFileStatus::kOk, 0, {}};
  // Through a symbolic link the file it names is signed, and the link stays.
  std::error_code ec;
  fs::path target = fs::canonical(fs::path(path), ec);
  if (ec) target = fs::path(path);

  Bytes data;
  result.status = ReadFile(target, &data, &result.detail);
  if (result.status != SignFileStatus::kOk) return result;
  result.status = ResignData(key, data, &data);
  switch (result.status) {
    case SignFileStatus::kOk:
      break;
    case SignFileStatus::kNoContent:
      result.detail = data.empty() ? "is empty" : "has no content, only signature records";
      return result;
    case SignFileStatus::kTooManyRecords:
      result.detail = "would carry more than " + std::to_string(cf::kMaxTrailerRecords) +
                      " signature records, more than a verifier reads";
      return result;
    case SignFileStatus::kTooLarge:
      result.detail = "is 2 GiB or larger";
      return result;
    default:
      result.detail = "the signature could not be made";
      return result;
  }
  if (!ReplaceFile(target, data, &result.detail)) result.status = SignFileStatus::kWriteFailed;
  return result;
}

SignFileResult SignFile(const std::uint8_t* container, std::size_t size, const std::string& path) {
  SigningKeyPtr key;
  const std::int16_t reason = LoadSigningKey(container, size, &key);
  if (!key)
    return SignFileResult{SignFileStatus::kBadContainer, reason, "the key container is refused"};
  return SignFileWithKey(key.get(), path);
}

}  // namespace issuer
