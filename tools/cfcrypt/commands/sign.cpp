// cfcrypt sign: the detached signature text of a text, as CF_PTOP makes it.
#include "sign/sign.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args/options.h"
#include "cfcrypt.h"
#include "commands/commands.h"
#include "core.h"
#include "files/files.h"
#include "formats/container_file.h"
#include "issuer/sign_file.h"
#include "output/diagnostics.h"
#include "output/streams.h"

namespace cli {
namespace {

constexpr const char* kSignHelp =
    "usage: cfcrypt sign --key CONTAINER [--raw | --hex]\n"
    "                    (TEXT | --file FILE | - | --default-text)\n"
    "\n"
    "Signs a text with the private key container CONTAINER (313 bytes, as\n"
    "CF_PTOP takes it) and prints the detached signature text that CF_PTOP\n"
    "returns: the 22-byte key id (the first 22 bytes of the holder name), 36\n"
    "signature characters and the two bytes AD AD, 60 bytes in all. Put behind\n"
    "the four bytes 0D 0A 3B 20 (CR, LF, \";\", space) and appended to the text,\n"
    "it makes signed data; cfcrypt verify --text checks it. A text of any length\n"
    "is signed whole. Every run signs with a fresh nonce, so the signature\n"
    "differs from run to run.\n"
    "\n"
    "The text, exactly one of:\n"
    "  TEXT            the argument itself (after --, a text may start with -)\n"
    "  --file FILE     the bytes of FILE\n"
    "  -               the bytes of standard input\n"
    "  --default-text  the built-in default text \"]~-~[\"\n"
    "A text holds no zero byte, and an empty text is refused (CF_PTOP would\n"
    "sign the default text in its place: ask for that with --default-text).\n"
    "A file or standard input is read a piece at a time, never held whole.\n"
    "\n"
    "Output, one line:\n"
    "  (default)  the text with every byte outside printable ASCII, and the\n"
    "             backslash, written as \\xHH; normally the 58 printable\n"
    "             characters followed by \\xAD\\xAD\n"
    "  --hex      the bytes as upper-case hexadecimal, two digits a byte\n"
    "  --raw      the exact bytes (normally 60), no line end\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (sign makes no check), 2 usage, input or I/O error: a\n"
    "missing option or text, a key container that is missing, unreadable or\n"
    "refused (the reason is given), or standard output that cannot be written.\n";

enum { kKey = 1, kRaw, kHex, kFile, kDefaultText };

constexpr OptionDecl kSignOptions[] = {
    {kKey, 0, "key", "CONTAINER"},
    {kRaw, 0, "raw", nullptr},
    {kHex, 0, "hex", nullptr},
    {kFile, 0, "file", "FILE"},
    {kDefaultText, 0, "default-text", nullptr},
};

struct SignOptions {
  std::string key_path;  // --key CONTAINER, the last one given
  bool raw = false;
  bool hex = false;
  std::vector<std::string> texts;       // TEXT, or - for standard input
  std::vector<std::string> text_files;  // --file FILE
  bool default_text = false;

  std::size_t Sources() const { return texts.size() + text_files.size() + (default_text ? 1 : 0); }
  // The text given as an argument (not "-"), or null.
  const std::string* ArgumentText() const {
    return !texts.empty() && texts[0] != "-" ? &texts[0] : nullptr;
  }
};

using Rule = OptionRule<SignOptions>;
constexpr HelpPointer kBare = HelpPointer::kBare;

// The cross-checks of the options, in the order they are made.
constexpr Rule kSignRules[] = {
    {[](const SignOptions& o) { return o.raw && o.hex; }, "--raw and --hex exclude each other"},
    {[](const SignOptions& o) { return o.key_path.empty(); }, "--key CONTAINER is required"},
    {[](const SignOptions& o) { return o.Sources() == 0; },
     "no text to sign: give TEXT, --file FILE or - (standard input); --default-text signs the "
     "default text \"]~-~[\"",
     kBare},
    {[](const SignOptions& o) { return o.Sources() > 1; },
     "one text at most: TEXT, --file FILE, - or --default-text (quote a text with spaces)", kBare},
    {[](const SignOptions& o) { return o.ArgumentText() != nullptr && o.ArgumentText()->empty(); },
     "the text is empty (--default-text signs the default text)", kBare},
};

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

const CommandDecl kSignCommand = {"sign", "detached signature text of a text, as CF_PTOP makes it",
                                  kSignHelp, kSignOptions, CmdSign};

namespace {

int ParseSign(const std::vector<std::string>& args, SignOptions* o) {
  const CommandDecl& cmd = kSignCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->texts = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    switch (g.id) {
      case kKey:
        o->key_path = g.value;
        break;
      case kRaw:
        o->raw = true;
        break;
      case kHex:
        o->hex = true;
        break;
      case kFile:
        o->text_files.push_back(g.value);
        break;
      case kDefaultText:
        o->default_text = true;
        break;
      default:
        break;
    }
  }
  return CheckRules(cmd, *o, kSignRules);
}

// The text in the file path ("-": standard input) through digest, read a
// piece at a time: refused as ReadWholeFile refuses a file (not a regular
// file, 2 GiB or more, unreadable, shrank), and when it is empty or holds a
// zero byte, since a signed text ends before its first zero byte.
bool DigestTextFile(const std::string& path, issuer::ContentDigest* digest) {
  constexpr const char* kRole = "text";
  std::uint64_t total = 0;
  const bool read = ReadPieces(path, kRole, kMaxFileSize, kTooLargeWords,
                               [&](const std::uint8_t* p, std::size_t n) {
                                 if (std::memchr(p, 0, n) != nullptr) {
                                   Error(kRole, path,
                                         "holds a zero byte; a signed text ends before its "
                                         "first zero byte");
                                   return false;
                                 }
                                 digest->Add(p, n);
                                 total += n;
                                 return true;
                               });
  if (!read) return false;
  if (total == 0) {
    Error(kRole, path, "is empty (--default-text signs the default text)");
    return false;
  }
  return true;
}

// Prints the detached signature text in the form asked for.
int PrintSignature(const SignOptions& o, const std::string& detached) {
  if (o.raw) {
    // On Windows, text mode would write a line feed in the key id as CR LF.
    SetStdoutBinary();
    std::fwrite(detached.data(), 1, detached.size(), stdout);
  } else if (o.hex) {
    std::printf("%s\n", Hex(detached).c_str());
  } else {
    std::printf("%s\n", EscapeBytes(detached).c_str());
  }
  return StdoutFinished() ? kExitOk : kExitUsage;
}

}  // namespace

int CmdSign(const std::vector<std::string>& args) {
  SignOptions o;
  const int parsed = ParseSign(args, &o);
  if (parsed >= 0) return parsed;
  const std::string* text = o.ArgumentText();
  // A text in a file (or standard input) is streamed through the content
  // digest and signed from it, as CF_PTOP signs the same text in memory.
  const bool streamed = text == nullptr && !o.default_text;
  issuer::ContentDigest digest;
  if (streamed && !DigestTextFile(o.texts.empty() ? o.text_files[0] : o.texts[0], &digest)) {
    return kExitUsage;
  }
  // Where the key is loaded.
  std::vector<std::uint8_t> blob;
  if (!ReadKeyContainer(o.key_path, &blob)) return kExitUsage;
  char buffer[CF_SIGNATURE_TEXT_SIZE] = {};
  int signed_ok = 0;
  if (streamed) {
    const issuer::SigningKeyPtr key = LoadKeyContainer(o.key_path, blob);
    if (key) {
      key->content_digest = digest.Finish();
      signed_ok = cf::SignDigestDetached(key.get(), buffer);
    }
  } else {
    char* out = buffer;
    signed_ok = CF_PTOP(blob.data(), o.default_text ? nullptr : text->c_str(), &out);
    if (signed_ok != 1) Error("key", o.key_path, "refused: " + ContainerRefusal(blob.data()));
  }
  cf::SecureWipe(blob.data(), blob.size());
  if (signed_ok != 1) return kExitUsage;
  return PrintSignature(o, std::string(buffer));
}

}  // namespace cli
