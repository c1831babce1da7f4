#include "version.h"

#ifndef CFCRYPT_VERSION
#define CFCRYPT_VERSION "unknown"
#endif

namespace cli {
namespace {

struct Cores {
  const char* digest;
  const char* arithmetic;
};

// The cores in use. TODO(lead, at merge): return cf::DigestCoreName() and
// cf::MpKernelName() once the library has them; until then the portable
// digest and the 16-bit arithmetic are the only ones there are.
Cores CoresInUse() {
  return Cores{"portable", "16-bit"};
}

}  // namespace

std::string VersionText() {
  const Cores c = CoresInUse();
  return std::string("cfcrypt ") + CFCRYPT_VERSION + "\n" + "digest core: " + c.digest + "\n" +
         "arithmetic: " + c.arithmetic + "\n";
}

}  // namespace cli
