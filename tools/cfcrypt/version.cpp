#include "version.h"

#include "digest/sha0_block.h"
#include "mp/mont_kernel.h"

#ifndef CFCRYPT_VERSION
#define CFCRYPT_VERSION "unknown"
#endif

namespace cli {
namespace {

struct Cores {
  const char* digest;
  const char* arithmetic;
};

// The cores the library picked for this process.
Cores CoresInUse() {
  return Cores{cf::DigestCoreName(), cf::MpKernelName()};
}

}  // namespace

std::string VersionText() {
  const Cores c = CoresInUse();
  return std::string("cfcrypt ") + CFCRYPT_VERSION + "\n" + "digest core: " + c.digest + "\n" +
         "arithmetic: " + c.arithmetic + "\n";
}

}  // namespace cli
