#include "formats/verify_keys.h"

#include <algorithm>
#include <cstdio>

#include "common/file_io.h"
#include "files/files.h"
#include "formats/container_file.h"
#include "issuer/fingerprint.h"
#include "issuer/sign_file.h"
#include "output/diagnostics.h"
#include "output/names.h"
#include "output/verify_words.h"
#include "sign/record.h"

namespace cli {

bool LoadKeys(const std::vector<std::string>& key_paths, bool all, KeySet* keys) {
  bool ok = true;
  keys->records.resize(key_paths.size());
  for (std::size_t i = 0; i < key_paths.size(); ++i) {
    const std::string& path = key_paths[i];
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, "public key", &bytes, kMaxPublicKeyFile,
                       "a public key record file has at most " + std::to_string(kMaxPublicKeyFile) +
                           " (1 MiB)")) {
      ok = false;
      continue;
    }
    if (LooksLikeContainer(bytes)) {
      cf::SecureWipe(bytes.data(), bytes.size());
      Error("public key", path,
            "is a private key container, not a public key record (cfcrypt pubkey writes its "
            "record)");
      ok = false;
      continue;
    }
    ExaminePublicRecord(bytes, &keys->records[i]);
    if (!keys->records[i].fault.empty()) {
      Error("public key", path, keys->records[i].fault);
      ok = false;
    }
    for (const std::string& note : keys->records[i].notes) {
      Error("public key", path, "note: " + note);
    }
  }
  if (!ok) return false;
  keys->paths = key_paths;
  for (const PublicRecordFacts& r : keys->records) {
    keys->list.push_back(r.record.data());
    keys->fingerprints.push_back(issuer::RecordFingerprint(r.binary, r.length_field));
  }
  keys->mode = all ? cf::kVerifyEveryKey : cf::kVerifyAnyKey;
  return true;
}

cf::Status Source::Check(bool builtin, const void* const* list, std::size_t count,
                         std::int32_t mode, std::int32_t* content) const {
  const auto n = static_cast<std::int32_t>(count);
  if (path != nullptr) return cf::VerifyFileWith(path, builtin, list, n, mode, content, progress);
  return stream->Check(builtin, list, n, mode, content);
}

namespace {

// Signature records before the content_length of a file whose trailer held
// the most the library reads: the records further back, which it counts as
// content. Read back from content_length in blocks of many records, each
// record keeping one byte of content ahead of it as in the trailer scan.
std::int32_t RecordsFurtherBack(const Source& source, std::int32_t content_length) {
  constexpr std::int32_t kBlockRecords = 1024;
  if (source.path == nullptr) {
    // The stream counted the records it ends with as they went by.
    const std::uint64_t at_end = source.stream->records_at_end();
    const auto trailer = static_cast<std::uint64_t>(source.stream->size() -
                                                    static_cast<std::uint64_t>(content_length)) /
                         cf::kRecordSize;
    return at_end > trailer ? static_cast<std::int32_t>(at_end - trailer) : 0;
  }
  std::int32_t extra = 0;
  std::FILE* f = nullptr;
  {
    common::OpenedFile opened;
    if (common::OpenForReading(nullptr, source.path, common::OpenOptions{}, &opened) != 0 ||
        opened.info.kind != FileKind::kRegular)
      return 0;
    f = common::ToStdio(&opened);
    common::CloseFile(&opened);
    if (f == nullptr) return 0;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords) * cf::kRecordSize);
  std::int32_t end = content_length;  // just past the next record to look at
  for (bool more = true; more && end - cf::kRecordSize >= 1;) {
    const std::int32_t count = std::min(kBlockRecords, (end - 1) / cf::kRecordSize);
    const std::int32_t start = end - count * cf::kRecordSize;
    const std::uint8_t* p = block.data();
    const auto n = static_cast<std::size_t>(count) * cf::kRecordSize;
    if (std::fseek(f, start, SEEK_SET) != 0 || std::fread(block.data(), 1, n, f) != n) break;
    for (std::int32_t i = count; i > 0; --i) {
      if (!issuer::IsRecordShaped(p + static_cast<std::size_t>(i - 1) * cf::kRecordSize)) {
        more = false;
        break;
      }
      ++extra;
      end -= cf::kRecordSize;
    }
  }
  std::fclose(f);
  return extra;
}

// The first key (in order) that has no good signature on its own, and its
// status: what every-key mode stopped at.
std::size_t FirstFailingKey(const Source& source, const KeySet& keys, cf::Status* status) {
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    const void* one = keys.list[i];
    *status = source.Check(false, &one, 1, cf::kVerifyAnyKey, nullptr);
    if (*status != cf::kOk) return i;
  }
  return keys.list.size();
}

// Words for a failed check of data, naming the key that is missing or bad
// where the status alone does not tell. size is the data's whole length;
// content_length what the check found before the trailer (size when it found
// none).
std::string FailureWords(const Source& source, std::int64_t size, std::int32_t content_length,
                         const KeySet& keys, cf::Status status) {
  if (status == cf::kErrArgument) return "empty file";
  const auto records = static_cast<std::int32_t>((size - content_length) / cf::kRecordSize);
  if (records == 0) return "not signed: the file does not end with a signature record";

  std::string words;
  const bool builtin = keys.list.empty();
  const std::size_t count = keys.list.size();
  if (keys.mode != cf::kVerifyAnyKey && count > 1) {
    cf::Status first = status;
    const std::size_t i = FirstFailingKey(source, keys, &first);
    if (i < count) status = first;
    const std::string who = i < count ? " of " + KeyName(keys, i) : "";
    words = status == cf::kErrNoRecord ? "no signature record" + who : "bad signature" + who;
  } else if (status == cf::kErrNoRecord) {
    if (builtin) {
      words = "no signature record of the built-in key";
    } else if (count == 1) {
      words = "no signature record of " + KeyName(keys, 0);
    } else {
      words = "no signature record of any of the " + std::to_string(count) + " public keys";
    }
  } else {
    words = count > 1 ? "bad signature (no public key's record checks out)" : "bad signature";
  }
  if (records >= cf::kMaxTrailerRecords) {
    const std::int32_t extra = RecordsFurtherBack(source, content_length);
    if (extra > 0) {
      words += "; the file ends with " + std::to_string(records + extra) +
               " signature records, and only the " + std::to_string(cf::kMaxTrailerRecords) +
               " nearest the end are read";
    }
  }
  return words;
}

// The keys whose record verifies the data on its own, in order.
std::vector<std::size_t> MatchingKeys(const Source& source, const KeySet& keys) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    const void* one = keys.list[i];
    if (source.Check(false, &one, 1, cf::kVerifyAnyKey, nullptr) == cf::kOk) out.push_back(i);
  }
  return out;
}

}  // namespace

std::string KeyName(const KeySet& keys, std::size_t i) {
  return "public key " + EscapeName(keys.paths[i]).text;
}

bool IsSignatureFailure(cf::Status status) {
  return status == cf::kErrNoRecord || status == cf::kErrBadSignature || status == cf::kErrArgument;
}

void CheckData(CheckResult* item, Source source, std::int64_t size, const KeySet& keys,
               bool want_match) {
  const bool builtin = keys.list.empty();
  std::int32_t content = -1;
  item->status = source.Check(builtin, builtin ? nullptr : keys.list.data(), keys.list.size(),
                              keys.mode, &content);
  source.progress = nullptr;  // the checks that name a key are not shown
  item->content_length = content;
  if (item->status == cf::kOk) {
    if (want_match && !builtin) item->matched = MatchingKeys(source, keys);
    return;
  }
  if (!IsSignatureFailure(item->status)) {
    item->words = VerifyStatusWords(item->status);
    return;
  }
  const std::int32_t found = content < 0 ? static_cast<std::int32_t>(size) : content;
  item->no_trailer = item->status == cf::kErrArgument || found == size;
  item->words = FailureWords(source, size, found, keys, item->status);
}

}  // namespace cli
