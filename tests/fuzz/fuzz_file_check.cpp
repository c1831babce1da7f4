// The streaming file check (VerifyFileWith) against the check of the same
// bytes in memory (VerifySignedData).
//
// Input: byte 0 holds the flags (bit 0 the built-in key, bit 1 every-key
// mode, bit 2 a key list of the built-in key's text form, bit 3 a second,
// foreign key in the list); byte 1 picks how many whole read chunks of filler
// come first (0 to 2) and bytes 2..3 move that length by -2048 to 2047
// bytes, so that the content's end and the trailer fall at every place
// around the chunks the file is read in and around the size up to which a
// file is read whole; the rest of the input follows the filler. The file is
// written whole and checked both ways: the status and the content length out
// must be the same (an empty file is refused by both).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "fuzz_support.h"
#include "mp/params.h"
#include "public_record.h"
#include "sign/verify.h"

namespace {

using cffuzz::Bytes;

// The filler's bytes: a fixed pattern, so that seeds can be signed over it.
std::uint8_t Filler(std::size_t i) {
  return static_cast<std::uint8_t>(i * 131 + 7);
}

const Bytes& BuiltinText() {
  static const Bytes text = [] {
    const Bytes builtin(cf::kBuiltinKey, cf::kBuiltinKey + cf::kBuiltinKeySize);
    const std::string t = issuer::TextPublicRecord(builtin);
    Bytes b(t.begin(), t.end());
    b.push_back(0);
    return b;
  }();
  return text;
}

const Bytes& Foreign() {
  static const Bytes record = [] {
    issuer::PublicNumbers n{};
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 64; ++i) n.y[j][i] = static_cast<std::uint8_t>(i + 40 * j + 1);
    }
    return issuer::BinaryPublicRecord("Foreign key of the file check", n);
  }();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 8192) return 0;
  const std::uint8_t flags = data[0];
  const auto shift = static_cast<std::int16_t>(data[2] | (data[3] << 8)) >> 4;  // -2048..2047
  std::int64_t filler = static_cast<std::int64_t>(data[1] % 3) * cf::kVerifyReadChunk + shift;
  if (filler < 0) filler = 0;
  Bytes file(static_cast<std::size_t>(filler));
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = Filler(i);
  file.insert(file.end(), data + 4, data + size);

  const bool builtin = (flags & 1) != 0;
  const std::int32_t mode = (flags & 2) != 0 ? cf::kVerifyEveryKey : cf::kVerifyAnyKey;
  std::vector<const void*> list;
  if ((flags & 4) != 0) list.push_back(BuiltinText().data());
  if ((flags & 8) != 0) list.push_back(Foreign().data());
  const void* const* keys = list.empty() ? nullptr : list.data();
  const auto count = static_cast<std::int32_t>(list.size());

  cffuzz::WriteScratch(file.data(), file.size());
  std::int32_t from_file = -1;
  const cf::Status file_status =
      cf::VerifyFileWith(cffuzz::ScratchPath(), builtin, keys, count, mode, &from_file);
  std::int32_t in_memory = -1;
  const cf::Status memory_status = cf::VerifySignedData(file.empty() ? nullptr : file.data(),
                                                        static_cast<std::int32_t>(file.size()),
                                                        &in_memory, builtin, keys, count, mode);
  if (file.empty()) {
    FUZZ_CHECK(memory_status == cf::kErrArgument);
    FUZZ_CHECK(file_status == cf::kErrArgument || file_status == cf::kErrNoMemory);
    return 0;
  }
  FUZZ_CHECK(file_status == memory_status);
  FUZZ_CHECK(from_file == in_memory);
  return 0;
}
