// cfcrypt sign and cfcrypt sign-file: the detached signature text of a text,
// as CF_PTOP makes it, and files signed in place.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "cli.h"
#include "commands.h"
#include "key_maker.h"
#include "keys/signing_key.h"
#include "sign_file.h"

namespace cli {
namespace {

constexpr const char* kSignHelp =
    "usage: cfcrypt sign --key CONTAINER [--raw | --hex] [--] [TEXT]\n"
    "\n"
    "Signs TEXT (without TEXT, or with an empty one, the default text \"]~-~[\")\n"
    "with the private key container CONTAINER (313 bytes, as CF_PTOP takes it)\n"
    "and prints the detached signature text that CF_PTOP returns: the 22-byte\n"
    "key id (the first 22 bytes of the holder name), 36 signature characters\n"
    "and the two bytes AD AD. Put behind the four bytes 0D 0A 3B 20 (CR, LF, \";\",\n"
    "space) and appended to TEXT, it makes signed data.\n"
    "\n"
    "Output, one line:\n"
    "  (default)  the text with every byte outside printable ASCII, and the\n"
    "             backslash, written as \\xHH; normally the 58 printable\n"
    "             characters followed by \\xAD\\xAD\n"
    "  --hex      the bytes as upper-case hexadecimal, two digits a byte\n"
    "  --raw      the exact bytes (normally 60), no line end\n"
    "\n"
    "Exit status: 0 signed, 2 usage error, unreadable or refused key container.\n";

constexpr const char* kSignFileHelp =
    "usage: cfcrypt sign-file --key CONTAINER FILE...\n"
    "\n"
    "Signs each FILE in place with the private key container CONTAINER. The\n"
    "content is the data before the file's trailer of signature records; the\n"
    "key's record (the one with the same 22-byte key id) is replaced where it\n"
    "stands, or a new record is appended, and other keys' records stay as they\n"
    "are. Each file is rewritten through a temporary file in its folder that is\n"
    "flushed to the disk and renamed over it, so a failure leaves it unchanged.\n"
    "Files without content (empty, or only signature records) are refused, and\n"
    "so are files that would carry more than 20 records (verifiers read 20).\n"
    "Prints \"FILE: signed\" for each file signed.\n"
    "\n"
    "Exit status: 0 all signed, 2 usage error, refused key container, or a file\n"
    "that could not be signed.\n";

// Reads the container file; on failure says why and returns false.
bool ReadContainer(const std::string& path, std::vector<std::uint8_t>* blob) {
  if (!ReadWholeFile(path, "key", blob)) return false;
  if (blob->size() != cf::kContainerSize) {
    Error("key", path,
          "is " + std::to_string(blob->size()) + " bytes; a key container has " +
              std::to_string(cf::kContainerSize));
    return false;
  }
  return true;
}

std::string RefusalWords(std::int16_t reason) {
  switch (reason) {
    case issuer::kKeyWrongSize:
      return "not a key container (wrong size)";
    case issuer::kKeyNotLoaded:
      return "could not be loaded (no memory or no system randomness)";
    default:
      return issuer::KeyStatusWords(reason);
  }
}

// The reason a container that CF_PTOP refused gives no key.
void ExplainRefusal(const std::string& path, const std::vector<std::uint8_t>& blob) {
  issuer::SigningKeyPtr key;
  const std::int16_t reason = issuer::LoadSigningKey(blob.data(), blob.size(), &key);
  if (key) {
    Error("key", path, "loads, but the signature could not be made");
    return;
  }
  Error("key", path, "refused: " + RefusalWords(reason));
}

// The detached text with bytes outside printable ASCII and the backslash
// as \xHH.
std::string Escaped(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c <= 0x7E && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

int CmdSign(const std::vector<std::string>& args) {
  enum class Form { kEscaped, kHex, kRaw } form = Form::kEscaped;
  std::string key_path;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kSignHelp, stdout);
      return kExitOk;
    }
    if (a == "--key") {
      if (i + 1 >= args.size()) {
        Error("--key needs a CONTAINER");
        return kExitUsage;
      }
      key_path = args[++i];
    } else if (a == "--raw") {
      form = Form::kRaw;
    } else if (a == "--hex") {
      form = Form::kHex;
    } else if (a == "--") {
      texts.insert(texts.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt sign --help)");
      return kExitUsage;
    } else {
      texts.push_back(a);
    }
  }
  if (key_path.empty()) {
    Error("--key CONTAINER is required (see cfcrypt sign --help)");
    return kExitUsage;
  }
  if (texts.size() > 1) {
    Error("one TEXT at most (quote a text with spaces)");
    return kExitUsage;
  }
  std::vector<std::uint8_t> blob;
  if (!ReadContainer(key_path, &blob)) return kExitUsage;

  char buffer[CF_SIGNATURE_TEXT_SIZE] = {};
  char* out = buffer;
  const char* text = texts.empty() ? nullptr : texts[0].c_str();
  if (CF_PTOP(blob.data(), text, &out) != 1) {
    ExplainRefusal(key_path, blob);
    return kExitUsage;
  }
  const std::string detached(buffer);
  switch (form) {
    case Form::kRaw:
      std::fwrite(detached.data(), 1, detached.size(), stdout);
      break;
    case Form::kHex:
      std::printf("%s\n", Hex(detached).c_str());
      break;
    case Form::kEscaped:
      std::printf("%s\n", Escaped(detached).c_str());
      break;
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitUsage;
}

int CmdSignFile(const std::vector<std::string>& args) {
  std::string key_path;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kSignFileHelp, stdout);
      return kExitOk;
    }
    if (a == "--key") {
      if (i + 1 >= args.size()) {
        Error("--key needs a CONTAINER");
        return kExitUsage;
      }
      key_path = args[++i];
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt sign-file --help)");
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (key_path.empty()) {
    Error("--key CONTAINER is required (see cfcrypt sign-file --help)");
    return kExitUsage;
  }
  if (files.empty()) {
    Error("no FILE to sign (see cfcrypt sign-file --help)");
    return kExitUsage;
  }
  std::vector<std::uint8_t> blob;
  if (!ReadContainer(key_path, &blob)) return kExitUsage;
  issuer::SigningKeyPtr key;
  const std::int16_t reason = issuer::LoadSigningKey(blob.data(), blob.size(), &key);
  if (!key) {
    Error("key", key_path, "refused: " + RefusalWords(reason));
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& f : files) {
    const issuer::SignFileResult r = issuer::SignFileWithKey(key.get(), f);
    if (r.status != issuer::SignFileStatus::kOk) {
      Error("data", f, r.detail + "; left unchanged");
      status = kExitUsage;
      continue;
    }
    std::printf("%s: signed\n", f.c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace cli
