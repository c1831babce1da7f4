// Public key record files as the command line reads them (key_files.h).
//
// The input is the file. ExaminePublicRecord must find no fault exactly when
// the loader accepts the record it builds. A binary file must hold the record
// and nothing else. A text file is judged by the loader alone: its record is
// the file less at most one final line break or zero byte, zero-terminated,
// and the decoded bytes the command line reports are the record the loader
// takes (loaded as a binary record they give the same context).
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/encoding.h"
#include "core.h"
#include "formats/key_files.h"
#include "fuzz_support.h"
#include "keys/pubkey.h"
#include "sign/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::uint8_t> file(data, data + size);
  cli::PublicRecordFacts facts;
  cli::ExaminePublicRecord(file, &facts);
  FUZZ_CHECK(facts.fault.empty() == (facts.status == cf::kOk));
  FUZZ_CHECK(facts.binary_size <= static_cast<std::size_t>(cf::kPublicRecordMaxSize));
  if (facts.text_form) {
    FUZZ_CHECK(facts.looks_like_record);
    const std::size_t kept = facts.record.size() - 1;
    FUZZ_CHECK(facts.record.back() == 0 && kept <= size && kept + 2 >= size);
    FUZZ_CHECK(std::memcmp(facts.record.data(), data, kept) == 0);
    const std::uint8_t* tail = data + kept;
    const std::size_t rest = size - kept;
    FUZZ_CHECK(rest == 0 || (rest == 1 && (tail[0] == '\n' || tail[0] == 0)) ||
               (rest == 2 && tail[0] == '\r' && tail[1] == '\n'));
    FUZZ_CHECK(cf::LoadPublicKeyRecord(nullptr, facts.record.data(), nullptr) == facts.status);
  }
  if (!facts.fault.empty()) return 0;

  FUZZ_CHECK(facts.looks_like_record);
  FUZZ_CHECK(!facts.record.empty());
  const std::uint32_t length = facts.length_field;
  FUZZ_CHECK(length >= 35 && length <= 396 && facts.binary_size >= length);
  cf::VerifyContext from_file;
  cf::VerifyContext from_binary;
  std::memset(&from_file, 0x5A, sizeof from_file);
  std::memset(&from_binary, 0x5A, sizeof from_binary);
  FUZZ_CHECK(cf::LoadPublicKeyRecord(&from_file, facts.record.data(), nullptr) == cf::kOk);
  FUZZ_CHECK(cf::LoadPublicKeyRecord(&from_binary, facts.binary, nullptr) == cf::kOk);
  FUZZ_CHECK(std::memcmp(&from_file, &from_binary, sizeof from_file) == 0);
  if (!facts.text_form) {
    FUZZ_CHECK(size == length);
    FUZZ_CHECK(std::memcmp(facts.binary, data, size) == 0);
  }
  return 0;
}
