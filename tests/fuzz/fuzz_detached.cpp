// Detached signature texts as verify --signature reads them
// (detached.h: raw, hex or escaped, with at most one line break after the
// hex and escaped forms).
//
// The input is the signature file. Checked on every input:
//   - a refusal has words, an acceptance none, and gives exactly 60 bytes
//     ending AD AD;
//   - an accepted signature reads back the same from each form sign prints
//     (raw, hex in either case, escaped), with and without a line break;
//   - the input is read as it is: the same bytes give the same verdict.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/container_file.h"
#include "formats/detached.h"
#include "fuzz_support.h"

namespace {

std::string Hex(const std::string& bytes, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void ExpectReadsBack(const std::string& form, const std::string& want) {
  for (const char* end : {"", "\n", "\r\n"}) {
    const std::string text = form + end;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::string got;
    std::string why;
    FUZZ_CHECK(cli::ParseDetachedSignature(bytes, &got, &why));
    FUZZ_CHECK(got == want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::uint8_t> file(data, data + size);
  std::string detached;
  std::string why;
  const bool ok = cli::ParseDetachedSignature(file, &detached, &why);
  FUZZ_CHECK(ok == why.empty());
  std::string again;
  std::string why_again;
  FUZZ_CHECK(cli::ParseDetachedSignature(file, &again, &why_again) == ok);
  FUZZ_CHECK(why_again == why);
  if (!ok) return 0;
  FUZZ_CHECK(again == detached);
  FUZZ_CHECK(detached.size() == cli::kDetachedSize);
  FUZZ_CHECK(static_cast<std::uint8_t>(detached[58]) == 0xAD &&
             static_cast<std::uint8_t>(detached[59]) == 0xAD);
  const std::vector<std::uint8_t> raw(detached.begin(), detached.end());
  std::string got;
  FUZZ_CHECK(cli::ParseDetachedSignature(raw, &got, &why) && got == detached);
  ExpectReadsBack(Hex(detached, false), detached);
  ExpectReadsBack(Hex(detached, true), detached);
  ExpectReadsBack(cli::EscapeBytes(detached), detached);
  return 0;
}
