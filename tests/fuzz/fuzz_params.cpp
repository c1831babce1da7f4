// The reader of `name = value` files that the parameter tests check the
// compiled constants with (tests/params/params_file.h), and its hex parsers.
//
// The input is the file. The reader either throws one of its own errors or
// gives names and values that are trimmed, free of comments and line breaks,
// and that read back the same when written out again. The hex parsers either
// refuse a value or give the digits back.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "params/params_file.h"

namespace {

bool Trimmed(const std::string& s) {
  const std::string ws = " \t\r";
  return s.empty() ||
         (ws.find(s.front()) == std::string::npos && ws.find(s.back()) == std::string::npos);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void CheckHex(const std::string& value) {
  try {
    const std::vector<std::uint8_t> bytes = cftest::HexToBytes(value);
    FUZZ_CHECK(bytes.size() * 2 == value.size());
    std::string back;
    char two[3];
    for (std::uint8_t b : bytes) {
      std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(b));
      back += two;
    }
    FUZZ_CHECK(back == Upper(value));
  } catch (const std::invalid_argument&) {
  }
  try {
    const std::vector<std::uint16_t> limbs = cftest::HexIntToLimbs(value, 4);
    FUZZ_CHECK(limbs.size() == 4);
    // Limbs back to digits, most significant first, against the value
    // without its leading zeros.
    std::string back;
    char four[5];
    for (std::size_t i = limbs.size(); i-- > 0;) {
      std::snprintf(four, sizeof four, "%04X", static_cast<unsigned>(limbs[i]));
      back += four;
    }
    std::string v = Upper(value);
    const auto strip = [](std::string s) {
      const std::size_t nz = s.find_first_not_of('0');
      return nz == std::string::npos ? std::string() : s.substr(nz);
    };
    FUZZ_CHECK(strip(back) == strip(v));
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  cffuzz::WriteScratch(data, size);
  cftest::NameValueFile file;
  try {
    file = cftest::ReadNameValueFile(cffuzz::ScratchPath());
  } catch (const std::runtime_error&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  }
  std::string written;
  for (const auto& [name, value] : file.values) {
    FUZZ_CHECK(!name.empty() && Trimmed(name) && Trimmed(value));
    for (const std::string* s : {&name, &value}) {
      FUZZ_CHECK(s->find('\n') == std::string::npos && s->find('#') == std::string::npos);
    }
    FUZZ_CHECK(name.find('=') == std::string::npos);
    written += name + " = " + value + "\n";
    CheckHex(value);
  }
  const std::uint8_t* w = reinterpret_cast<const std::uint8_t*>(written.data());
  cffuzz::WriteScratch(w, written.size());
  FUZZ_CHECK(cftest::ReadNameValueFile(cffuzz::ScratchPath()).values == file.values);
  return 0;
}
