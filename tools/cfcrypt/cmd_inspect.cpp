// cfcrypt inspect: says what a file is (a private key container, a public
// key record or signed data), what it holds, and what is wrong with it.
//
// A container is decoded with the library's own loader steps into a
// SigningKey on the stack, which is wiped before the command returns; its
// private value and nonce material are never printed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core.h"
#include "key_files.h"
#include "key_maker.h"
#include "keys/key_format.h"
#include "keys/pubkey.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "stdin_mode.h"

namespace cli {
namespace {

constexpr const char* kInspectHelp =
    "usage: cfcrypt inspect FILE\n"
    "\n"
    "Says what FILE is and what it holds:\n"
    "  a private key container (313 bytes): holder name, key id, issuer label,\n"
    "    key flags, end of validity, and whether it loads today (and why not);\n"
    "    the private value is never shown\n"
    "  a public key record, binary or text form: form and tag, length field,\n"
    "    version, holder name, public numbers, and whether it loads\n"
    "  signed data: the content length and each signature record's key id,\n"
    "    nearest the end first, marking records beyond the 20 that verifiers\n"
    "    read\n"
    "and, when it is none of them, why not. - reads standard input.\n"
    "\n"
    "Exit status: 0 a sound file of one of these kinds, 1 a faulty one (a\n"
    "refused container, a malformed record) or none of them, 2 usage error or\n"
    "a file that could not be read.\n";

std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The built-in verification key, loaded, for naming its key id; false when
// the build has none.
bool BuiltinKey(cf::VerifyContext* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  if (cf::kBuiltinKeySize == 0) return false;
  return cf::LoadPublicKeyRecord(ctx, cf::kBuiltinKey, nullptr) == cf::kOk;
}

// ---- Key containers -----------------------------------------------------------

bool HasContainerLabel(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < cf::kContainerLabelSize) return false;
  for (std::size_t i = 0; i < cf::kContainerLabelSize; ++i) {
    if (static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte) !=
        static_cast<std::uint8_t>(cf::kContainerLabel[i])) {
      return false;
    }
  }
  return true;
}

std::string ValidityWords(const cf::SigningKey& key) {
  if (key.valid_until[0] == 0) return "none (valid without end)";
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(key.valid_until[2]),
                static_cast<unsigned>(key.valid_until[1]),
                static_cast<unsigned>(key.valid_until[0]));
  return text;
}

int InspectContainer(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  cf::SigningKey key;
  std::memset(&key, 0, sizeof key);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i) {
    key.container[i] = static_cast<std::uint8_t>(bytes[i] ^ cf::kScrambleByte);
  }
  const std::int16_t status = cf::DecodeKeyContainer(&key);
  // DecodeKeyContainer fills issuer_label once the issuer block checks out,
  // and the other fields once the private length is in range too.
  const bool issuer_ok = key.issuer_label[0] != 0;
  const bool fields_read = status != cf::kKeyLabel;

  std::printf("%s: key container (%s)\n", name.c_str(), Bytes(bytes.size()).c_str());
  if (fields_read) {
    std::printf("  holder name: %s\n", QuoteText(key.holder_name, sizeof key.holder_name).c_str());
    std::printf("  key id: %s\n",
                QuoteBytes(key.holder_name, static_cast<std::size_t>(cf::kKeyIdSize)).c_str());
  }
  if (issuer_ok) {
    std::printf(
        "  issuer label: %s\n",
        QuoteBytes(reinterpret_cast<const std::uint8_t*>(key.issuer_label), cf::kIssuerLabelSize)
            .c_str());
  } else {
    std::printf("  issuer label: none (the issuer seal or check block does not check out)\n");
  }
  if (fields_read) {
    std::printf("  key flags: %s\n", Hex16(key.key_flags).c_str());
    std::printf("  end of validity: %s\n", ValidityWords(key).c_str());
  }
  std::string why;
  if (status == cf::kKeyLabel) {
    why = issuer_ok ? "private length above 32"
                    : "not sealed by this module's issuer (issuer seal or check block wrong)";
  } else if (status != 0) {
    why = issuer::KeyStatusWords(status);
  }
  if (why.empty()) {
    std::printf("  loads today: yes\n");
  } else {
    std::printf("  loads today: no: %s\n", why.c_str());
  }
  if (issuer_ok && std::memcmp(key.issuer_label, cf::kIssuerLabel, cf::kIssuerLabelSize) != 0) {
    std::printf("  note: its issuer label is not \"%s\", so its signatures do not verify\n",
                cf::kIssuerLabel);
  }
  cf::SecureWipe(&key, sizeof key);
  return status == 0 ? kExitOk : kExitFailed;
}

// ---- Public key records -------------------------------------------------------

std::string NumbersWords(std::size_t bytes) {
  static const char* const kNames[4] = {"Y0", "Y1", "Y2", "a fourth number"};
  std::string out;
  std::size_t left = bytes;
  for (const char* n : kNames) {
    if (left == 0) break;
    if (!out.empty()) out += ", ";
    out += n;
    if (left < 64) {
      out += " (" + Bytes(left) + " of 64)";
      left = 0;
    } else {
      left -= 64;
    }
  }
  if (out.empty()) return "none";
  return out + " (" + Bytes(bytes) + ")";
}

int InspectPublicRecord(const std::string& name, const PublicRecordFacts& f) {
  if (f.text_form) {
    std::printf("%s: public key record, text form (tag \"%04d\", %s characters)\n", name.c_str(),
                f.tag, std::to_string(f.text_chars).c_str());
  } else {
    std::printf("%s: public key record, binary form (%s)\n", name.c_str(),
                Bytes(f.binary_size).c_str());
  }
  if (f.binary_size >= 6) std::printf("  length field: %u\n", unsigned{f.length_field});
  if (f.have_header) {
    std::printf("  version: %ld\n", static_cast<long>(f.version));
    const std::size_t n = static_cast<std::size_t>(f.name_length);
    if (f.name_length >= cf::kHolderNameMin && f.name_length <= cf::kHolderNameMax &&
        12 + n <= f.binary_size) {
      std::printf("  holder name: %s (%s)\n", QuoteBytes(f.binary + 12, n).c_str(),
                  Bytes(n).c_str());
      std::printf("  key id: %s\n",
                  QuoteBytes(f.binary + 12, static_cast<std::size_t>(cf::kKeyIdSize)).c_str());
      if (f.fault.empty()) {
        std::printf("  public numbers: %s\n", NumbersWords(f.length_field - 12 - n).c_str());
      }
    } else {
      std::printf("  holder name length: %d\n", static_cast<int>(f.name_length));
    }
  }
  if (f.fault.empty()) {
    std::printf("  loads: yes\n");
    if (cf::kBuiltinKeySize == f.length_field &&
        std::memcmp(f.binary, cf::kBuiltinKey, cf::kBuiltinKeySize) == 0) {
      std::printf("  note: this is the library's built-in verification key\n");
    }
    return kExitOk;
  }
  std::printf("  loads: no: %s\n", f.fault.c_str());
  return kExitFailed;
}

// ---- Signed data --------------------------------------------------------------

int InspectSignedData(const std::string& name, const std::vector<std::uint8_t>& bytes,
                      std::int32_t content) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  const std::int32_t records = (size - content) / cf::kRecordSize;
  const std::int32_t read = records < cf::kMaxTrailerRecords ? records : cf::kMaxTrailerRecords;
  std::printf("%s: signed data (%s)\n", name.c_str(), Bytes(bytes.size()).c_str());
  if (records > read) {
    std::printf(
        "  content: %s (verifiers read the %ld records nearest the end and take %s as "
        "content)\n",
        Bytes(static_cast<std::size_t>(content)).c_str(), static_cast<long>(read),
        Bytes(static_cast<std::size_t>(size - read * cf::kRecordSize)).c_str());
  } else {
    std::printf("  content: %s\n", Bytes(static_cast<std::size_t>(content)).c_str());
  }
  std::printf("  signature records: %ld, nearest the end first\n", static_cast<long>(records));

  cf::VerifyContext builtin;
  const bool have_builtin = BuiltinKey(&builtin);
  bool bad_text = false;
  for (std::int32_t r = 0; r < records; ++r) {
    const std::uint8_t* rec = bytes.data() + (size - (r + 1) * cf::kRecordSize);
    std::string notes;
    if (have_builtin && std::memcmp(rec + 4, builtin.holder_name, cf::kKeyIdSize) == 0) {
      notes += " (the built-in key's)";
    }
    std::uint8_t s[18];
    std::uint8_t e[9];
    if (cf::ReadSignatureValue(rec, s, e) != static_cast<std::uint32_t>(cf::kSignatureValueSize)) {
      notes += " (signature text malformed: not 36 characters of the text encoding)";
      bad_text = true;
    }
    if (r >= cf::kMaxTrailerRecords) {
      notes += " (beyond the ";
      notes += std::to_string(cf::kMaxTrailerRecords);
      notes += " that verifiers read: counts as content)";
    }
    std::printf("  %3ld. key id %s%s\n", static_cast<long>(r + 1),
                QuoteBytes(rec + 4, static_cast<std::size_t>(cf::kKeyIdSize)).c_str(),
                notes.c_str());
  }
  return bad_text ? kExitFailed : kExitOk;
}

// ---- None of them ---------------------------------------------------------------

bool StartsWith(const std::uint8_t* p, const std::uint8_t* marker, std::size_t n) {
  return std::memcmp(p, marker, n) == 0;
}

int InspectUnknown(const std::string& name, const std::vector<std::uint8_t>& bytes,
                   const PublicRecordFacts& facts) {
  const std::size_t size = bytes.size();
  if (size == 0) {
    std::printf("%s: empty file (not a key container, public key record or signed data)\n",
                name.c_str());
    return kExitFailed;
  }
  if (HasContainerLabel(bytes)) {
    std::printf("%s: damaged key container: %s; a key container has %s\n", name.c_str(),
                Bytes(size).c_str(), std::to_string(cf::kContainerSize).c_str());
    return kExitFailed;
  }
  if (facts.looks_like_record) {
    return InspectPublicRecord(name, facts);
  }
  std::printf("%s: not a key container, public key record or signed data\n", name.c_str());
  if (size == cf::kContainerSize) {
    std::printf(
        "  %s bytes, the size of a key container, but its unscrambled container label "
        "is not \"%s\"\n",
        std::to_string(cf::kContainerSize).c_str(), cf::kContainerLabel);
  }
  const auto n = static_cast<std::int32_t>(size);
  const std::size_t rec = static_cast<std::size_t>(cf::kRecordSize);
  if (size == rec && StartsWith(bytes.data(), cf::kOpeningMarker, 4) &&
      StartsWith(bytes.data() + rec - 2, cf::kClosingMarker, 2)) {
    std::printf(
        "  one signature record and no content before it: signed data has at least one "
        "byte of content\n");
    return kExitFailed;
  }
  std::printf("  no signature trailer: the file does not end with a signature record\n");
  for (std::int32_t extra = 1; extra <= 2 && extra < n; ++extra) {
    std::int32_t content = n - extra;
    cf::ScanTrailer(bytes.data(), n - extra, nullptr, nullptr, &content);
    if (content != n - extra) {
      std::printf(
          "  a signature record ends %s before the end of the file; what follows it "
          "hides the trailer\n",
          Bytes(static_cast<std::size_t>(extra)).c_str());
      return kExitFailed;
    }
  }
  if (size > rec && StartsWith(bytes.data() + size - rec, cf::kOpeningMarker, 4)) {
    std::printf("  the last 64 bytes begin like a signature record but do not end with AD AD\n");
  }
  return kExitFailed;
}

int InspectBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() == cf::kContainerSize && HasContainerLabel(bytes)) {
    return InspectContainer(name, bytes);
  }
  PublicRecordFacts facts;
  ExaminePublicRecord(bytes, &facts);
  if (!bytes.empty() && facts.fault.empty()) return InspectPublicRecord(name, facts);
  if (bytes.size() <= 0x7FFFFFFFu && !bytes.empty()) {
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t content = n;
    cf::ScanTrailer(bytes.data(), n, nullptr, nullptr, &content);
    if (content != n) return InspectSignedData(name, bytes, content);
  }
  return InspectUnknown(name, bytes, facts);
}

}  // namespace

int CmdInspect(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kInspectHelp, stdout);
      return kExitOk;
    }
    if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt inspect --help)");
      return kExitUsage;
    }
    files.push_back(a);
  }
  if (files.size() != 1) {
    Error("inspect takes one FILE (see cfcrypt inspect --help)");
    return kExitUsage;
  }
  const std::string& path = files[0];
  std::error_code ec;
  if (path != "-" && std::filesystem::is_directory(path, ec)) {
    Error("data", path, "is a folder; inspect takes a file");
    return kExitUsage;
  }
  SetStdinBinary();
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, "data", &bytes)) {
    if (!bytes.empty()) cf::SecureWipe(bytes.data(), bytes.size());
    return kExitUsage;
  }
  const int code = InspectBytes(path, bytes);
  // The bytes may be a private key container.
  if (!bytes.empty()) cf::SecureWipe(bytes.data(), bytes.size());
  if (std::fflush(stdout) != 0) {
    Error("standard output cannot be written");
    return kExitUsage;
  }
  return code;
}

}  // namespace cli
