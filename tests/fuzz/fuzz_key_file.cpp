// Public key record files as the command line reads them (key_files.h).
//
// The input is the file. ExaminePublicRecord must find no fault exactly when
// the loader accepts the record it builds and the file holds the record and
// nothing else: a binary file of exactly its length field, or a tag and
// exactly the encoded characters of the record, with at most one line break
// or zero byte after them. A sound file also looks like a record, and its
// decoded bytes are the record the loader takes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/encoding.h"
#include "core.h"
#include "fuzz_support.h"
#include "key_files.h"
#include "keys/pubkey.h"
#include "sign/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::uint8_t> file(data, data + size);
  cli::PublicRecordFacts facts;
  cli::ExaminePublicRecord(file, &facts);
  FUZZ_CHECK(facts.fault.empty() == (facts.status == cf::kOk));
  FUZZ_CHECK(facts.binary_size <= static_cast<std::size_t>(cf::kPublicRecordMaxSize));
  if (!facts.fault.empty()) return 0;

  FUZZ_CHECK(facts.looks_like_record);
  FUZZ_CHECK(!facts.record.empty());
  FUZZ_CHECK(cf::LoadPublicKeyRecord(nullptr, facts.record.data(), nullptr) == cf::kOk);
  const std::uint32_t length = facts.length_field;
  FUZZ_CHECK(length >= 35 && length <= 396 && facts.binary_size >= length);
  if (!facts.text_form) {
    FUZZ_CHECK(size == length);
    FUZZ_CHECK(std::memcmp(facts.binary, data, size) == 0);
    return 0;
  }
  // Tag, exactly the record's characters, then at most one line end.
  const std::uint32_t chars = cf::Base64EncodedLength(length);
  FUZZ_CHECK(facts.text_chars == chars);
  FUZZ_CHECK(size >= 4 + chars && size <= 4 + chars + 2);
  const std::size_t rest = size - 4 - chars;
  const std::uint8_t* tail = data + 4 + chars;
  FUZZ_CHECK(rest == 0 || (rest == 1 && (tail[0] == '\n' || tail[0] == 0)) ||
             (rest == 2 && tail[0] == '\r' && tail[1] == '\n'));
  FUZZ_CHECK(facts.binary_size == length);
  return 0;
}
