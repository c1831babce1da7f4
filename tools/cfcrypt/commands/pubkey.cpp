// cfcrypt pubkey: the public key record of a private key container, made
// again from the container.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "core.h"
#include "files/files.h"
#include "formats/container_file.h"
#include "issuer/fingerprint.h"
#include "issuer/key_maker.h"
#include "issuer/public_record.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "output/diagnostics.h"
#include "output/names.h"
#include "output/streams.h"

namespace cli {
namespace {

constexpr const char* kPubkeyHelp =
    "usage: cfcrypt pubkey [-o OUT [--force]] [--form binary|text] [--] CONTAINER\n"
    "\n"
    "Writes the public key record of the private key container CONTAINER, the\n"
    "same bytes keygen wrote for it: in binary form (the default) or in text\n"
    "form behind \"0001\" and ending with a line feed (--form text), to standard\n"
    "output or, with -o, to the new file OUT. A binary record is not written to\n"
    "a terminal: ask for --form text, or name a file with -o. The container is\n"
    "decoded as the loader decodes it; one whose key material is damaged, that\n"
    "is disabled by its key flags, or that is not sealed by this build's issuer,\n"
    "is refused. An expired container still gives its record. The private\n"
    "value is never printed.\n"
    "\n"
    "  -o, --output OUT     write the record to OUT, a new file\n"
    "  --form binary|text   the record's form\n"
    "  --force              replace OUT if it exists\n"
    "\n"
    "Prints the key's fingerprint on standard error when the record goes to a\n"
    "file.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (pubkey makes no check), 2 usage, input or I/O error:\n"
    "a CONTAINER that is missing, unreadable or refused, or an OUT that exists\n"
    "or cannot be written.\n";

enum { kOutput = 1, kForce, kForm };

constexpr OptionDecl kPubkeyOptions[] = {
    {kOutput, 'o', "output", "OUT"},
    {kForce, 0, "force", nullptr},
    {kForm, 0, "form", "binary|text"},
};

struct PubkeyOptions {
  std::vector<std::string> operands;  // the CONTAINER
  OutputChoice output;
  bool text_form = false;
};

using Rule = OptionRule<PubkeyOptions>;

// The cross-checks of the options, in the order they are made.
constexpr Rule kPubkeyRules[] = {
    {[](const PubkeyOptions& o) { return o.operands.size() != 1; }, "pubkey takes one CONTAINER"},
    {[](const PubkeyOptions& o) { return o.output.force && !o.output.given; },
     "--force goes with -o OUT"},
};

}  // namespace

const CommandDecl kPubkeyCommand = {"pubkey", "write a key container's public key record again",
                                    kPubkeyHelp, kPubkeyOptions, CmdPubkey};

namespace {

int ParsePubkey(const std::vector<std::string>& args, PubkeyOptions* o) {
  const CommandDecl& cmd = kPubkeyCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->operands = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    if (g.id != kForm) continue;
    if (g.value != "binary" && g.value != "text") return BadValue(cmd, g, "binary or text");
    o->text_form = g.value == "text";
  }
  for (const GivenOption& g : parsed.options) {
    const int refused = TakeOutput(cmd, g, kOutput, kForce, &o->output);
    if (refused >= 0) return refused;
  }
  const int refused = CheckRules(cmd, *o, kPubkeyRules);
  if (refused >= 0) return refused;
  // A binary record would show as noise on a terminal, and may leave it in a
  // strange state: refused before the container is read.
  if (!o->text_form && !o->output.given && StdoutIsTerminal()) {
    return UsageError(cmd,
                      "a binary public key record is not written to a terminal: use --form text, "
                      "or -o OUT (or redirect standard output)",
                      HelpPointer::kBare);
  }
  return -1;
}

}  // namespace

int CmdPubkey(const std::vector<std::string>& args) {
  PubkeyOptions o;
  const int parsed = ParsePubkey(args, &o);
  if (parsed >= 0) return parsed;
  const bool text_form = o.text_form;
  const std::string& path = o.operands[0];
  std::vector<std::uint8_t> blob;
  if (!ReadKeyContainer(path, &blob)) return kExitUsage;

  cf::SigningKey key;
  std::memset(&key, 0, sizeof key);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i) {
    key.container[i] = static_cast<std::uint8_t>(blob[i] ^ cf::kScrambleByte);
  }
  const std::int16_t status = cf::DecodeKeyContainer(&key);
  // The numbers come from the private value, which is known to be intact
  // once the check value holds (the end of validity is checked after it and
  // does not change them).
  const bool usable = status == 0 || status == cf::kKeyExpired || status == cf::kKeyExpiresSoon;
  if (!usable) {
    cf::SecureWipe(&key, sizeof key);
    const std::string why = ContainerRefusal(blob.data());
    cf::SecureWipe(blob.data(), blob.size());
    Error("key", path, "refused: " + why);
    return kExitUsage;
  }
  cf::SecureWipe(blob.data(), blob.size());
  std::uint8_t x[18];
  std::memcpy(x, key.private_value, sizeof x);
  std::size_t name_length = 0;
  while (name_length < sizeof key.holder_name && key.holder_name[name_length] != 0) ++name_length;
  const std::string holder(reinterpret_cast<const char*>(key.holder_name), name_length);
  cf::SecureWipe(&key, sizeof key);
  const issuer::PublicNumbers numbers = issuer::PublicNumbersOf(x);
  cf::SecureWipe(x, sizeof x);

  const std::vector<std::uint8_t> binary = issuer::BinaryPublicRecord(holder, numbers);
  if (binary.empty()) {
    Error("key", path,
          "holds a holder name of " + std::to_string(holder.size()) +
              " bytes; a public key record takes 23 to 128");
    return kExitUsage;
  }
  std::string bytes = text_form ? issuer::TextPublicRecord(binary) + "\n"
                                : std::string(binary.begin(), binary.end());
  if (o.output.given) {
    // Where the record file is written.
    if (!WriteOutputFile(o.output.path, "public key", bytes.data(), bytes.size(), o.output.force,
                         false, {{path, "the key container"}}))
      return kExitUsage;
    std::fprintf(stderr, "cfcrypt: public key %s: fingerprint %s\n",
                 QuoteName(o.output.path).c_str(), issuer::Fingerprint(numbers).c_str());
    return kExitOk;
  }
  SetStdoutBinary();
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return StdoutFinished() ? kExitOk : kExitUsage;
}

}  // namespace cli
