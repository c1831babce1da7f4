// cfcrypt keygen: a new key pair, its private key container and its public
// key record.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "common/file_errors.h"
#include "core.h"
#include "files/files.h"
#include "formats/container_file.h"
#include "formats/public_value.h"
#include "issuer/fingerprint.h"
#include "issuer/key_maker.h"
#include "issuer/public_record.h"
#include "issuer/seal.h"
#include "issuer/secret_file.h"
#include "keys/signing_key.h"
#include "output/diagnostics.h"
#include "output/names.h"
#include "platform/platform.h"

namespace cli {
namespace {

// Names the seal secret when --seal-secret does not.
constexpr const char* kSealSecretVariable = "CFCRYPT_SEAL_SECRET";

constexpr const char* kKeygenHelp =
    "usage: cfcrypt keygen --holder NAME --container FILE --seal-secret FILE\n"
    "                      [--public FILE] [--form binary|text]\n"
    "                      [--valid-until YYYY-MM-DD|none] [--private FILE]\n"
    "                      [--force]\n"
    "\n"
    "Makes a key pair from a fresh random private value and writes its private\n"
    "key container (313 bytes, as CF_PTOP takes it) to the --container FILE and,\n"
    "with --public, its public key record to that FILE, in binary form (the\n"
    "default) or in text form behind \"0001\" (--form text: the characters and\n"
    "a line feed).\n"
    "\n"
    "  --holder NAME         holder name of the key, 23 to 128 bytes; its first\n"
    "                        22 bytes are the key id of its signature records\n"
    "  --valid-until DATE    last day of validity (the key stops loading a month\n"
    "                        before it, so a DATE before the same day of next\n"
    "                        month is refused unless --force); none (the\n"
    "                        default) is valid without end\n"
    "  --seal-secret FILE    the seal's factors (seal_p, seal_q); required, here\n"
    "                        or in the environment variable CFCRYPT_SEAL_SECRET\n"
    "                        (the option wins). There is no default: a container\n"
    "                        is sealed only with a seal named for it. The\n"
    "                        development seal is devkeys/seal-secret.txt in the\n"
    "                        source tree; development builds alone trust it\n"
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

struct KeygenOptions {
  std::string holder;
  bool have_holder = false;
  std::string container;
  std::string public_record;
  bool text_form = false;
  std::uint8_t valid_day = 0;
  std::uint8_t valid_month = 0;
  std::uint16_t valid_year = 0;
  std::string seal_secret;
  bool seal_from_environment = false;
  std::string private_file;
  bool force = false;
};

bool IsLeapYear(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DD", a real calendar day with a four-digit year.
bool ParseDate(const std::string& s, KeygenOptions* o) {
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

enum { kHolder = 1, kContainer, kPublic, kForm, kValidUntil, kSealSecret, kPrivate, kForce };

constexpr OptionDecl kKeygenOptions[] = {
    {kHolder, 0, "holder", "NAME"},
    {kContainer, 0, "container", "FILE"},
    {kPublic, 0, "public", "FILE"},
    {kForm, 0, "form", "binary|text"},
    {kValidUntil, 0, "valid-until", "YYYY-MM-DD|none"},
    {kSealSecret, 0, "seal-secret", "FILE"},
    {kPrivate, 0, "private", "FILE"},
    {kForce, 0, "force", nullptr},
};

}  // namespace

const CommandDecl kKeygenCommand = {"keygen",
                                    "make a key pair: private key container and public key record",
                                    kKeygenHelp, kKeygenOptions, CmdKeygen};

namespace {

// The cross-checks of the options, in the order they are made (once the
// environment has named the seal secret where no --seal-secret did).
using Rule = OptionRule<KeygenOptions>;
constexpr Rule kKeygenRules[] = {
    {[](const KeygenOptions& o) { return o.container.empty(); }, "--container FILE is required"},
    {[](const KeygenOptions& o) { return !o.have_holder && o.private_file.empty(); },
     "--holder NAME is required"},
    {[](const KeygenOptions& o) { return o.seal_secret.empty(); },
     "--seal-secret FILE is required (or the environment variable CFCRYPT_SEAL_SECRET); no seal "
     "is taken unasked"},
};

// -1 to go on with *o filled, else the exit status to return.
int ParseKeygen(const std::vector<std::string>& args, KeygenOptions* o) {
  const CommandDecl& cmd = kKeygenCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  if (!parsed.operands.empty()) {
    return UsageError(cmd, "keygen takes no operand (" + QuoteName(parsed.operands[0]) + ")");
  }
  for (const GivenOption& g : parsed.options) {
    const std::string& v = g.value;
    switch (g.id) {
      case kHolder:
        o->holder = v;
        o->have_holder = true;
        break;
      case kContainer:
        o->container = v;
        break;
      case kPublic:
        o->public_record = v;
        break;
      case kForm:
        if (v != "binary" && v != "text") return BadValue(cmd, g, "binary or text");
        o->text_form = v == "text";
        break;
      case kValidUntil:
        if (v == "none") {
          o->valid_day = 0;
          o->valid_month = 0;
          o->valid_year = 0;
        } else if (!ParseDate(v, o)) {
          return BadValue(cmd, g, "a calendar date YYYY-MM-DD, or none");
        }
        break;
      case kSealSecret:
        o->seal_secret = v;
        break;
      case kPrivate:
        o->private_file = v;
        break;
      case kForce:
        o->force = true;
        break;
      default:
        break;
    }
  }
  if (o->seal_secret.empty()) {
    const char* named = std::getenv(kSealSecretVariable);
    if (named != nullptr && named[0] != 0) {
      o->seal_secret = named;
      o->seal_from_environment = true;
    }
  }
  return CheckRules(cmd, *o, kKeygenRules);
}

// Refuses (or with --force, warns of) an end of validity that the loader
// refuses today: before today, or before the same day of next month (keys
// stop signing a month before they expire). False to stop.
bool CheckValidity(const KeygenOptions& o) {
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

std::string DescribeValidity(const KeygenOptions& o) {
  if (o.valid_day == 0) return "without end";
  char text[32];
  std::snprintf(text, sizeof text, "until %04u-%02u-%02u", unsigned{o.valid_year},
                unsigned{o.valid_month}, unsigned{o.valid_day});
  return text;
}

// Both outputs are checked before anything is made, so a refusal never
// leaves a container without its public record; *inputs gets the secrets
// the key is made from, which neither output may be.
bool CheckOutputs(const KeygenOptions& o, std::vector<ReadFileName>* inputs) {
  if (!o.public_record.empty() && SameFile(o.container, o.public_record)) {
    Error("key", o.container, "is named as the public key record too; name two files");
    return false;
  }
  if (!CheckOutput(o.container, "key", o.force) ||
      (!o.public_record.empty() && !CheckOutput(o.public_record, "public key", o.force))) {
    return false;
  }
  // Neither output may be a secret the key is made from. The writes refuse
  // that too, but the public record's only after the container is written:
  // with --force an old container would be gone by then.
  *inputs = {{o.seal_secret, "the seal secret"}};
  if (!o.private_file.empty()) inputs->push_back({o.private_file, "the private key file"});
  for (const auto& [path, role] :
       {std::pair{o.container, "key"}, {o.public_record, "public key"}}) {
    if (const ReadFileName* input = path.empty() ? nullptr : SameAsInput(path, *inputs)) {
      Error(role, path, "is " + input->what + " itself; name another file to write");
      return false;
    }
  }
  if (!CheckValidity(o)) return false;
  return (o.private_file.empty() || CheckSecretInput(o.private_file, "private key")) &&
         CheckSecretInput(o.seal_secret, "seal secret");
}

// Where the private value comes from: the --private file (with its holder
// name, unless --holder names one) or the system's generator. The holder
// name is checked too. False, with x wiped, after saying why not.
bool TakePrivateValue(const KeygenOptions& o, std::uint8_t x[18], std::string* holder) {
  *holder = o.holder;
  if (!o.private_file.empty()) {
    std::map<std::string, std::string> entries;
    std::string why;
    issuer::PrivateKeyFile key;
    const bool read = issuer::ReadKeyValueFile(o.private_file, &entries, &why) &&
                      issuer::ParsePrivateKeyFile(entries, &key, &why);
    issuer::WipeEntries(&entries);
    if (!read) {
      Error("private key", o.private_file, why);
      return false;
    }
    std::memcpy(x, key.private_value, 18);
    cf::SecureWipe(key.private_value, sizeof key.private_value);
    if (!o.have_holder) *holder = key.holder_name;
  } else if (!issuer::NewPrivateValue(x)) {
    Error("the system random generator failed");
    return false;
  }
  if (IsWeakPrivateValue(x)) {
    // The exponent 0 gives the public value 1, against which every
    // signature verifies: such a key would sign for anyone.
    cf::SecureWipe(x, 18);
    const std::string why =
        "weak private value: its exponent x * 2^-144 mod Q is 0 (x is 0 or a multiple of Q), so "
        "its public value would be 1 and every signature would verify against it";
    if (o.private_file.empty()) {
      Error("the system random generator gave a " + why.substr(5));
    } else {
      Error("private key", o.private_file, why);
    }
    return false;
  }
  if (holder->size() < 23 || holder->size() > 128) {
    cf::SecureWipe(x, 18);
    Error("the holder name must have 23 to 128 bytes (it has " + std::to_string(holder->size()) +
          ")");
    return false;
  }
  if (holder->find('\0') != std::string::npos) {
    // The detached signature text ends at a zero byte in the key id.
    cf::SecureWipe(x, 18);
    Error("the holder name must not hold a zero byte");
    return false;
  }
  return true;
}

// Where the seal secret is read and made into the seal's key. False after
// saying why not.
bool LoadSeal(const KeygenOptions& o, issuer::SealKey* seal) {
  std::map<std::string, std::string> seal_entries;
  issuer::SealSecret secret = {};
  std::string why;
  const bool sealed = issuer::ReadKeyValueFile(o.seal_secret, &seal_entries, &why) &&
                      issuer::ParseSealSecret(seal_entries, &secret, &why) &&
                      issuer::MakeSealKey(secret, seal, &why);
  issuer::WipeEntries(&seal_entries);
  cf::SecureWipe(&secret, sizeof secret);
  if (!sealed) {
    if (o.seal_from_environment) why += std::string(" (named by ") + kSealSecretVariable + ")";
    Error("seal secret", o.seal_secret, why);
    return false;
  }
  return true;
}

// The container of private value x for holder, sealed with seal, into blob.
// False after saying why not.
bool MakeKeyContainer(const KeygenOptions& o, const issuer::SealKey& seal,
                      const std::string& holder, const std::uint8_t x[18],
                      std::uint8_t blob[cf::kContainerSize]) {
  issuer::ContainerFields fields = {};
  std::string why;
  bool made = issuer::InitContainerFields(&fields, holder, x);
  if (!made) {
    why = "the system random generator failed";
  } else {
    fields.valid_day = o.valid_day;
    fields.valid_month = o.valid_month;
    fields.valid_year = o.valid_year;
    made = issuer::MakeContainer(seal, fields, blob, &why);
  }
  cf::SecureWipe(&fields, sizeof fields);
  if (!made) Error(why);
  return made;
}

// Where each file is written: the container, then the public key record
// (whose failure removes the new container again). False after saying why.
bool WriteOutputs(const KeygenOptions& o, const std::string& holder,
                  const issuer::PublicNumbers& numbers, const std::uint8_t* blob,
                  const std::vector<ReadFileName>& inputs) {
  // The writes check the inputs again, where the names are taken.
  if (!WriteOutputFile(o.container, "key", blob, cf::kContainerSize, o.force, true, inputs))
    return false;
  if (o.public_record.empty()) return true;
  const std::vector<std::uint8_t> binary = issuer::BinaryPublicRecord(holder, numbers);
  bool ok;
  if (o.text_form) {
    const std::string text = issuer::TextPublicRecord(binary) + "\n";
    ok = WriteOutputFile(o.public_record, "public key", text.data(), text.size(), o.force, false,
                         inputs);
  } else {
    ok = WriteOutputFile(o.public_record, "public key", binary.data(), binary.size(), o.force,
                         false, inputs);
  }
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(o.container, ec);
    Error("key", o.container,
          ec ? "is left without its public key record" : "removed again (no public key record)");
  }
  return ok;
}

// What was made, and the warning about the key id.
int PrintSummary(const KeygenOptions& o, const std::string& holder,
                 const issuer::PublicNumbers& numbers) {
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
  return StdoutFinished() ? kExitOk : kExitUsage;
}

}  // namespace

int CmdKeygen(const std::vector<std::string>& args) {
  KeygenOptions o;
  const int parsed = ParseKeygen(args, &o);
  if (parsed >= 0) return parsed;
  std::vector<ReadFileName> inputs;
  if (!CheckOutputs(o, &inputs)) return kExitUsage;

  std::uint8_t x[18] = {};
  std::string holder;
  if (!TakePrivateValue(o, x, &holder)) return kExitUsage;
  issuer::SealKey seal = {};
  if (!LoadSeal(o, &seal)) {
    cf::SecureWipe(x, sizeof x);
    return kExitUsage;
  }
  std::uint8_t blob[cf::kContainerSize] = {};
  const bool made = MakeKeyContainer(o, seal, holder, x, blob);
  const issuer::PublicNumbers numbers = issuer::PublicNumbersOf(x);
  cf::SecureWipe(x, sizeof x);
  cf::SecureWipe(&seal, sizeof seal);
  if (!made) return kExitUsage;

  const bool wrote = WriteOutputs(o, holder, numbers, blob, inputs);
  cf::SecureWipe(blob, sizeof blob);
  if (!wrote) return kExitUsage;
  return PrintSummary(o, holder, numbers);
}

}  // namespace cli
