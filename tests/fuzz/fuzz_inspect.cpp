// `cfcrypt inspect` on a file: container, public key record, signed data or
// none of them. The input is written to a file and the command runs on it,
// with today's date and the randomness fixed; its report goes nowhere. A
// file that can be read is never a usage or I/O error: the status is 0 for
// a sound file and 1 for a faulty one.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = std::freopen("/dev/null", "wb", stdout) != nullptr;
  FUZZ_CHECK(quiet);
  if (size > 8192) return 0;
  cffuzz::FixSeams();
  cffuzz::WriteScratch(data, size);
  const int code = cli::CmdInspect({cffuzz::ScratchPath()});
  FUZZ_CHECK(code == 0 || code == 1);
  std::clearerr(stdout);
  return 0;
}
