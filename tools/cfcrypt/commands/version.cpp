#include "commands/version.h"

#include <cstddef>

#include "exports/variant_families.h"
#include "issuer/fingerprint.h"
#include "mp/params.h"
#include "output/json.h"

#ifndef CFCRYPT_VERSION
#define CFCRYPT_VERSION "unknown"
#endif
// "development" when the module is built from the committed development
// parameters (whose secrets are public), "production" from any other file.
#ifndef CFCRYPT_PARAMETER_SET
#define CFCRYPT_PARAMETER_SET "unknown"
#endif

namespace cli {
namespace {

std::string BuiltinFingerprint() {
  if (cf::kBuiltinKeySize == 0) return std::string();
  return issuer::RecordFingerprint(cf::kBuiltinKey, cf::kBuiltinKeySize);
}

}  // namespace

std::string VersionText() {
  std::string text = std::string("cfcrypt ") + CFCRYPT_VERSION + "\n";
  // One line per family with the variant this process picked.
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  for (std::size_t i = 0; i < count; ++i) {
    text += std::string(families[i]->name) + ": " + cf::VariantInUseName(*families[i]) + "\n";
  }
  return text + "parameters: " + CFCRYPT_PARAMETER_SET + " (built-in key fingerprint " +
         BuiltinFingerprint() + ")\n";
}

std::string VersionJson() {
  JsonObject variants;
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  for (std::size_t i = 0; i < count; ++i) {
    variants.Add(families[i]->name, cf::VariantInUseName(*families[i]));
  }
  JsonObject j = JsonRecord("version");
  j.Add("version", CFCRYPT_VERSION).Add("parameters", CFCRYPT_PARAMETER_SET);
  j.Add("fingerprint", BuiltinFingerprint()).AddRaw("variants", variants.Text());
  return j.Text() + "\n";
}

}  // namespace cli
