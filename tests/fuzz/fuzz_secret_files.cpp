// The issuer's secret files: `name = value` text (secret_file.h) as the seal
// secret (seal_p, seal_q) and the private key file (private_value,
// holder_name) are read, from memory and from a file.
//
// The input is the file. Checked on every input:
//   - the file reader and the text parser agree: the same verdict, the same
//     words, the same entries;
//   - the entries of an accepted text have names without blanks at either
//     end, no "=" and no line break, and values without blanks at either end
//     or a line break; written back as `name = value` lines they parse to
//     the same entries;
//   - an accepted seal secret or private key file reads back the same from
//     its values written as the parsers take them.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "secret_file.h"

namespace {

using Entries = std::map<std::string, std::string>;

std::string HexNumber(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = n; i-- > 0;) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool Trimmed(const std::string& s) {
  return s.empty() || (!Blank(s.front()) && !Blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > issuer::kMaxKeyValueFile) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Entries entries;
  std::string error;
  const bool ok = issuer::ParseKeyValueText(text, &entries, &error);

  cffuzz::WriteScratch(data, size);
  Entries from_file;
  std::string file_error;
  FUZZ_CHECK(issuer::ReadKeyValueFile(cffuzz::ScratchPath(), &from_file, &file_error) == ok);
  if (!ok) {
    FUZZ_CHECK(!error.empty() && file_error == error && from_file.empty());
    return 0;
  }
  FUZZ_CHECK(from_file == entries);

  std::string written;
  for (const auto& [name, value] : entries) {
    FUZZ_CHECK(!name.empty() && Trimmed(name) && name[0] != '#');
    FUZZ_CHECK(name.find('=') == std::string::npos && name.find('\n') == std::string::npos);
    FUZZ_CHECK(Trimmed(value) && value.find('\n') == std::string::npos);
    written += name + " = " + value + "\n";
  }
  Entries again;
  FUZZ_CHECK(issuer::ParseKeyValueText(written, &again, &error) && again == entries);

  issuer::SealSecret seal{};
  if (issuer::ParseSealSecret(entries, &seal, &error)) {
    const Entries back = {{"seal_p", HexNumber(seal.p, sizeof seal.p)},
                          {"seal_q", HexNumber(seal.q, sizeof seal.q)}};
    issuer::SealSecret seal2{};
    FUZZ_CHECK(issuer::ParseSealSecret(back, &seal2, &error));
    FUZZ_CHECK(std::memcmp(&seal, &seal2, sizeof seal) == 0);
  }
  issuer::PrivateKeyFile key;
  if (issuer::ParsePrivateKeyFile(entries, &key, &error)) {
    FUZZ_CHECK(key.holder_name == entries.at("holder_name"));
    const Entries back = {{"private_value", HexBytes(key.private_value, 18)},
                          {"holder_name", key.holder_name}};
    issuer::PrivateKeyFile key2;
    FUZZ_CHECK(issuer::ParsePrivateKeyFile(back, &key2, &error));
    FUZZ_CHECK(std::memcmp(key.private_value, key2.private_value, 18) == 0);
    FUZZ_CHECK(key2.holder_name == key.holder_name);
  }
  issuer::WipeEntries(&entries);
  return 0;
}
