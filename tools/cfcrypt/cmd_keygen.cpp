// cfcrypt keygen: a new key pair, its private key container and its public
// key record.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "container_file.h"
#include "core.h"
#include "file_errors.h"
#include "files.h"
#include "fingerprint.h"
#include "key_maker.h"
#include "keys/signing_key.h"
#include "names.h"
#include "platform/platform.h"
#include "public_record.h"
#include "seal.h"
#include "secret_file.h"

namespace cli {
namespace {

constexpr const char* kDefaultSealSecret = "devkeys/seal-secret.txt";

constexpr const char* kKeygenHelp =
    "usage: cfcrypt keygen --holder NAME --container FILE [--public FILE]\n"
    "                      [--form binary|text] [--valid-until YYYY-MM-DD|none]\n"
    "                      [--seal-secret FILE] [--private FILE] [--force]\n"
    "\n"
    "Makes a key pair from a fresh random private value and writes its private\n"
    "key container (313 bytes, as CF_PTOP takes it) to the --container FILE and,\n"
    "with --public, its public key record to that FILE, in binary form (the\n"
    "default) or in text form behind \"0001\" (--form text: the characters\n"
    "only, no line end).\n"
    "\n"
    "  --holder NAME         holder name of the key, 23 to 128 bytes; its first\n"
    "                        22 bytes are the key id of its signature records\n"
    "  --valid-until DATE    last day of validity (the key stops loading a month\n"
    "                        before it, so a DATE before the same day of next\n"
    "                        month is refused unless --force); none (the\n"
    "                        default) is valid without end\n"
    "  --seal-secret FILE    the seal's factors (seal_p, seal_q); the default,\n"
    "                        devkeys/seal-secret.txt, is the development seal and\n"
    "                        its containers are trusted by development builds only\n"
    "  --private FILE        take private_value and holder_name from FILE (as in\n"
    "                        devkeys/dev-private.txt) instead of a new key; --holder\n"
    "                        then overrides the file's name\n"
    "  --force               overwrite existing output files, and make a key\n"
    "                        whose end of validity leaves it unable to sign\n"
    "\n"
    "Existing output files are refused before anything is made, and if the\n"
    "public key record cannot be written the new container is removed again.\n"
    "The container is created readable by its owner alone. Prints the key's\n"
    "fingerprint (see cfcrypt inspect) and warns that the key id is the holder\n"
    "name's first 22 bytes: keys that share them replace each other's\n"
    "signature records. The private value is never printed.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (keygen makes no check), 2 usage, input or I/O error:\n"
    "a missing or bad option, an output file that exists, a seal secret or\n"
    "private key file that is missing or wrong, or an output that cannot be\n"
    "written.\n";

struct Options {
  std::string holder;
  bool have_holder = false;
  std::string container;
  std::string public_record;
  bool text_form = false;
  std::uint8_t valid_day = 0;
  std::uint8_t valid_month = 0;
  std::uint16_t valid_year = 0;
  std::string seal_secret = kDefaultSealSecret;
  bool default_seal = true;
  std::string private_file;
  bool force = false;
};

bool IsLeapYear(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DD", a real calendar day with a four-digit year.
bool ParseDate(const std::string& s, Options* o) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  unsigned v[3] = {0, 0, 0};
  const int from[3] = {0, 5, 8};
  const int len[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < len[f]; ++i) {
      const char c = s[static_cast<std::size_t>(from[f] + i)];
      if (c < '0' || c > '9') return false;
      v[f] = v[f] * 10 + static_cast<unsigned>(c - '0');
    }
  }
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v[0] < 1000 || v[1] < 1 || v[1] > 12 || v[2] < 1) return false;
  const unsigned days = kDays[v[1] - 1] + (v[1] == 2 && IsLeapYear(v[0]) ? 1u : 0u);
  if (v[2] > days) return false;
  o->valid_year = static_cast<std::uint16_t>(v[0]);
  o->valid_month = static_cast<std::uint8_t>(v[1]);
  o->valid_day = static_cast<std::uint8_t>(v[2]);
  return true;
}

// Refuses an output file that exists (unless force) or is a folder.
bool CheckOutput(const std::string& path, const std::string& role, bool force) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    Error(role, path, "is a folder; name a file to write");
    return false;
  }
  if (!force && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    Error(role, path, "exists already (use --force to overwrite it)");
    return false;
  }
  return true;
}

// A secret input file is checked to be a regular file before it is read
// (a FIFO would hold the read forever).
bool CheckSecretInput(const std::string& path, const std::string& role) {
  FileKind kind = FileKind::kOther;
  int e = 0;
  if (!ProbeFile(path, &kind, &e)) return true;  // the reader words it
  if (kind == FileKind::kOther) {
    Error(role, path, kNotRegularWords);
    return false;
  }
  return true;
}

// The same file named twice (also through another spelling of its path).
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Absolute first: a relative path none of whose folders exist yet would
  // stay relative ("k" and "./k" would differ).
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return a == b;
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  if (ec) return a == b;
  return pa == pb;
}

int ParseOptions(const std::vector<std::string>& args, Options* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kKeygenHelp, stdout);
      return -1;
    }
    if (a == "--force") {
      o->force = true;
      continue;
    }
    const bool takes_value = a == "--holder" || a == "--container" || a == "--public" ||
                             a == "--form" || a == "--valid-until" || a == "--seal-secret" ||
                             a == "--private";
    if (!takes_value) {
      Error("unknown argument " + a + " (see cfcrypt keygen --help)");
      return kExitUsage;
    }
    if (i + 1 >= args.size()) {
      Error(a + " needs a value");
      return kExitUsage;
    }
    const std::string& v = args[++i];
    if (a == "--holder") {
      o->holder = v;
      o->have_holder = true;
    } else if (a == "--container") {
      o->container = v;
    } else if (a == "--public") {
      o->public_record = v;
    } else if (a == "--form") {
      if (v != "binary" && v != "text") {
        Error("--form is binary or text, not " + v);
        return kExitUsage;
      }
      o->text_form = v == "text";
    } else if (a == "--valid-until") {
      if (v == "none") {
        o->valid_day = 0;
        o->valid_month = 0;
        o->valid_year = 0;
      } else if (!ParseDate(v, o)) {
        Error("--valid-until takes a calendar date YYYY-MM-DD or none, not " + v);
        return kExitUsage;
      }
    } else if (a == "--seal-secret") {
      o->seal_secret = v;
      o->default_seal = false;
    } else {
      o->private_file = v;
    }
  }
  if (o->container.empty()) {
    Error("--container FILE is required (see cfcrypt keygen --help)");
    return kExitUsage;
  }
  if (!o->have_holder && o->private_file.empty()) {
    Error("--holder NAME is required (see cfcrypt keygen --help)");
    return kExitUsage;
  }
  return kExitOk;
}

// Refuses (or with --force, warns of) an end of validity that the loader
// refuses today: before today, or before the same day of next month (keys
// stop signing a month before they expire). False to stop.
bool CheckValidity(const Options& o) {
  if (o.valid_day == 0) return true;
  std::uint16_t y = 0;
  std::uint16_t m = 0;
  std::uint16_t d = 0;
  if (!cf::LocalDate(&y, &m, &d)) return true;
  const unsigned ny = m == 12 ? y + 1u : y;
  const unsigned nm = m == 12 ? 1u : m + 1u;
  const unsigned until =
      (unsigned{o.valid_year} << 16) + (unsigned{o.valid_month} << 8) + o.valid_day;
  const unsigned today = (unsigned{y} << 16) + (unsigned{m} << 8) + d;
  const char* why = nullptr;
  if (until < today) {
    why = "the end of validity lies before today; the container would be refused as expired";
  } else if (until < (ny << 16) + (nm << 8) + d) {
    why =
        "the end of validity lies before the same day of next month; the container would be "
        "refused from today on (keys stop signing a month before they expire)";
  }
  if (why == nullptr) return true;
  if (!o.force) {
    Error(std::string(why) + "; --force makes it all the same");
    return false;
  }
  std::fprintf(stderr, "cfcrypt: warning: %s\n", why);
  return true;
}

std::string DescribeValidity(const Options& o) {
  if (o.valid_day == 0) return "without end";
  char text[32];
  std::snprintf(text, sizeof text, "until %04u-%02u-%02u", unsigned{o.valid_year},
                unsigned{o.valid_month}, unsigned{o.valid_day});
  return text;
}

}  // namespace

int CmdKeygen(const std::vector<std::string>& args) {
  Options o;
  const int parsed = ParseOptions(args, &o);
  if (parsed < 0) return kExitOk;
  if (parsed != kExitOk) return parsed;
  // Both outputs are checked before anything is made, so a refusal never
  // leaves a container without its public record.
  if (!o.public_record.empty() && SameFile(o.container, o.public_record)) {
    Error("key", o.container, "is named as the public key record too; name two files");
    return kExitUsage;
  }
  if (!CheckOutput(o.container, "key", o.force) ||
      (!o.public_record.empty() && !CheckOutput(o.public_record, "public key", o.force))) {
    return kExitUsage;
  }
  if (!CheckValidity(o)) return kExitUsage;
  if ((!o.private_file.empty() && !CheckSecretInput(o.private_file, "private key")) ||
      !CheckSecretInput(o.seal_secret, "seal secret")) {
    return kExitUsage;
  }

  std::uint8_t x[18] = {};
  std::string holder = o.holder;
  if (!o.private_file.empty()) {
    std::map<std::string, std::string> entries;
    std::string why;
    issuer::PrivateKeyFile key;
    const bool read = issuer::ReadKeyValueFile(o.private_file, &entries, &why) &&
                      issuer::ParsePrivateKeyFile(entries, &key, &why);
    issuer::WipeEntries(&entries);
    if (!read) {
      Error("private key", o.private_file, why);
      return kExitUsage;
    }
    std::memcpy(x, key.private_value, sizeof x);
    cf::SecureWipe(key.private_value, sizeof key.private_value);
    if (!o.have_holder) holder = key.holder_name;
  } else if (!issuer::NewPrivateValue(x)) {
    Error("the system random generator failed");
    return kExitUsage;
  }
  if (holder.size() < 23 || holder.size() > 128) {
    cf::SecureWipe(x, sizeof x);
    Error("the holder name must have 23 to 128 bytes (it has " + std::to_string(holder.size()) +
          ")");
    return kExitUsage;
  }
  if (holder.find('\0') != std::string::npos) {
    // The detached signature text ends at a zero byte in the key id.
    cf::SecureWipe(x, sizeof x);
    Error("the holder name must not hold a zero byte");
    return kExitUsage;
  }

  if (o.default_seal) {
    std::fprintf(stderr,
                 "cfcrypt: warning: sealing with the development seal %s; its containers are "
                 "trusted by development builds only\n",
                 kDefaultSealSecret);
  }
  std::map<std::string, std::string> seal_entries;
  issuer::SealSecret secret = {};
  issuer::SealKey seal = {};
  std::string why;
  const bool sealed = issuer::ReadKeyValueFile(o.seal_secret, &seal_entries, &why) &&
                      issuer::ParseSealSecret(seal_entries, &secret, &why) &&
                      issuer::MakeSealKey(secret, &seal, &why);
  issuer::WipeEntries(&seal_entries);
  if (!sealed) {
    cf::SecureWipe(&secret, sizeof secret);
    cf::SecureWipe(x, sizeof x);
    if (o.default_seal) why += " (run from the repository root, or name one with --seal-secret)";
    Error("seal secret", o.seal_secret, why);
    return kExitUsage;
  }

  issuer::ContainerFields fields = {};
  std::uint8_t blob[cf::kContainerSize] = {};
  bool made = issuer::InitContainerFields(&fields, holder, x);
  if (!made) {
    why = "the system random generator failed";
  } else {
    fields.valid_day = o.valid_day;
    fields.valid_month = o.valid_month;
    fields.valid_year = o.valid_year;
    made = issuer::MakeContainer(seal, fields, blob, &why);
  }
  const issuer::PublicNumbers numbers = issuer::PublicNumbersOf(x);
  cf::SecureWipe(x, sizeof x);
  cf::SecureWipe(&fields, sizeof fields);
  cf::SecureWipe(&seal, sizeof seal);
  cf::SecureWipe(&secret, sizeof secret);
  if (!made) {
    Error(why);
    return kExitUsage;
  }

  const bool wrote = WriteOutputFile(o.container, "key", blob, sizeof blob, o.force, true);
  cf::SecureWipe(blob, sizeof blob);
  if (!wrote) return kExitUsage;

  if (!o.public_record.empty()) {
    const std::vector<std::uint8_t> binary = issuer::BinaryPublicRecord(holder, numbers);
    bool ok;
    if (o.text_form) {
      const std::string text = issuer::TextPublicRecord(binary);
      ok = WriteOutputFile(o.public_record, "public key", text.data(), text.size(), o.force, false);
    } else {
      ok = WriteOutputFile(o.public_record, "public key", binary.data(), binary.size(), o.force,
                           false);
    }
    if (!ok) {
      std::error_code ec;
      std::filesystem::remove(o.container, ec);
      Error("key", o.container,
            ec ? "is left without its public key record" : "removed again (no public key record)");
      return kExitUsage;
    }
  }
  std::printf("key container %s: holder \"%s\", valid %s\n", EscapeName(o.container).text.c_str(),
              EscapeBytes(holder).c_str(), DescribeValidity(o).c_str());
  if (!o.public_record.empty()) {
    std::printf("public key record %s: %s form\n", EscapeName(o.public_record).text.c_str(),
                o.text_form ? "text" : "binary");
  }
  std::printf("fingerprint: %s\n", issuer::Fingerprint(numbers).c_str());
  std::fprintf(stderr,
               "cfcrypt: warning: the key id of this key's signature records is the holder name's "
               "first 22 bytes, \"%s\"; keys that share them replace each other's records\n",
               EscapeBytes(holder.substr(0, 22)).c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error("standard output cannot be written");
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace cli
