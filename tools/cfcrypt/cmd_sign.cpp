// cfcrypt sign and cfcrypt sign-file: the detached signature text of a text,
// as CF_PTOP makes it, and files signed in place.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cfcrypt.h"
#include "cli.h"
#include "commands.h"
#include "common/file_io.h"
#include "common/interrupts.h"
#include "container_file.h"
#include "core.h"
#include "files.h"
#include "issuer/sign_file.h"
#include "names.h"
#include "options.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "stdin_mode.h"

namespace cli {
namespace {

// Two commands share one set of option ids, the --key lookup and a last check of standard output
// that can still turn success into a failure. CmdSign settles on a single text source, signs it
// either through CF_PTOP in memory or from a streamed digest, and prints the 60-byte result in one
// of three forms. CmdSignFile passes files to issuer::SignFileWithKey, on this thread or on a pool
// whose results are printed in argument order, and sends standard input to SignStandardInput. In
// both, the arguments are checked before the key container is read, and the container's bytes are
// wiped once no more keys have to be made from them.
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

// The limits in this text (22 bytes, 20 records, sixteen names) are written out by hand, so they
// do not follow constants such as cf::kMaxTrailerRecords when those change.
constexpr const char* kSignFileHelp =
    "usage: cfcrypt sign-file --key CONTAINER [--force] [-j N] [--] FILE...\n"
    "       cfcrypt sign-file --key CONTAINER [--force] -o OUT [--] FILE\n"
    "\n"
    "Signs each FILE in place with the private key container CONTAINER, or with\n"
    "-o (--output) writes a signed copy of FILE to OUT and leaves FILE alone\n"
    "(FILE - with -o signs standard input into OUT). The content is the data\n"
    "before the file's trailer of signature records; the key's record (the one\n"
    "with the same 22-byte key id) is replaced where it stands, or a new record\n"
    "is appended, and other keys' records stay as they are. A record of the\n"
    "same key id that does not verify under this key (another key whose holder\n"
    "name starts with the same 22 bytes, or a damaged record) is not replaced\n"
    "unless --force is given.\n"
    "\n"
    "  -o, --output OUT  write a signed copy of FILE to OUT, a new file\n"
    "  --force           replace a record of the same key id that does not\n"
    "                    verify under this key, and replace OUT if it exists\n"
    "  -j, --jobs N      sign on N threads (default 1), results in the order given\n"
    "\n"
    "The new file is written to a temporary file in the folder of the file it\n"
    "replaces (named .NAME.cfcrypt-XXXXXXXX, readable by its owner alone until it\n"
    "takes FILE's permission bits), flushed to the disk and renamed over it, so\n"
    "a failure leaves it unchanged. In place, FILE is thus replaced, not\n"
    "rewritten: hard links to it keep the old content (as with sed -i), and it\n"
    "keeps its permission bits and, where allowed, its owner and group. Runs\n"
    "on the same file take turns. Files without content (empty, or only\n"
    "signature records) are refused, and so are folders, anything but a\n"
    "regular file (a FIFO, a device), files of 2 GiB or more and files that\n"
    "would carry more than 20 records (verifiers read 20); neither FILE in\n"
    "place nor OUT may be the key CONTAINER itself. A file that cannot be\n"
    "signed is reported and the others are still signed.\n"
    "The temporaries killed runs left are found without listing the folder: a\n"
    "file's temporaries take the first free of sixteen names (.NAME.cfcrypt-\n"
    "00000000 to -0000000f, a random one when all are taken), and each write\n"
    "removes the stale ones among them.\n"
    "\n"
    "Prints \"FILE: signed\" (\"OUT: signed\" with -o) for each file signed. With\n"
    "many files, a progress line shows on standard error when it is a terminal.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (sign-file makes no check), 2 usage, input or I/O\n"
    "error: a missing option, a key container that is missing, unreadable or\n"
    "refused (the reason is given), a FILE that could not be signed, or an OUT\n"
    "that exists (without --force) or cannot be written.\n";

// From this many files on, a progress line is shown (on a terminal).
constexpr std::size_t kProgressFiles = 16;

std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The cast keeps bytes from 0x80 up positive where char is signed; without it the shift could
    // give a negative index into kDigits. 0xAD splits into 10 and 13 and comes out as "AD".
    const auto c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What went wrong with one file, after its name and role.
std::string FileFailureWords(const issuer::SignFileResult& r) {
  // CmdSignFile's report calls this last, after it has dealt with kOk, kForeignRecord and every
  // result about the output, so the default branch stands for the remaining failures of FILE
  // itself.
  switch (r.status) {
    case issuer::SignFileStatus::kNoContent:
      return r.detail + "; nothing to sign";
    case issuer::SignFileStatus::kUnreadable:
    case issuer::SignFileStatus::kTooLarge:
      return r.detail;
    default:
      return r.detail + "; the file is left unchanged";
  }
}

// One id space serves both option tables, which is what lets TakeKey look for kKey whichever
// command was parsed.
enum { kKey = 1, kRaw, kHex, kFile, kDefaultText, kOutput, kForce, kJobs };

// Each row holds the id, the short letter (0 for none), the long name and the name of the value
// (null for an option that takes none). Both tables need a kKey row because both commands call
// TakeKey.
constexpr OptionDecl kSignOptions[] = {
    {kKey, 0, "key", "CONTAINER"},
    {kRaw, 0, "raw", nullptr},
    {kHex, 0, "hex", nullptr},
    {kFile, 0, "file", "FILE"},
    {kDefaultText, 0, "default-text", nullptr},
};

constexpr OptionDecl kSignFileOptions[] = {
    {kKey, 0, "key", "CONTAINER"},
    {kOutput, 'o', "output", "OUT"},
    {kForce, 0, "force", nullptr},
    {kJobs, 'j', "jobs", "N"},
};

// The --key CONTAINER both commands need: the last one given.
bool TakeKey(const CommandDecl& cmd, const ParsedArgs& parsed, std::string* key_path) {
  // Later values overwrite earlier ones, so "--key a --key b" gives b.
  for (const GivenOption& o : parsed.options) {
    if (o.id == kKey) *key_path = o.value;
  }
  // An empty path stands for a missing option as well as for an empty value given last. This
  // relies on the caller passing in an empty string, as both commands do.
  if (key_path->empty()) {
    UsageError(cmd, "--key CONTAINER is required");
    return false;
  }
  return true;
}

// Why standard input was not signed, said; false for kOk.
bool StandardInputRefused(issuer::SignFileStatus status, bool empty) {
  // The empty flag matters for kNoContent alone, where it tells input of no bytes from input made
  // only of signature records. The default branch makes any status not named here a refusal, so a
  // new status cannot pass as signed.
  switch (status) {
    case issuer::SignFileStatus::kOk:
      return false;
    case issuer::SignFileStatus::kNoContent:
      Error("data", "-",
            empty ? "is empty; nothing to sign"
                  : "has no content, only signature records; nothing to sign");
      return true;
    case issuer::SignFileStatus::kTooLarge:
      Error("data", "-", kTooLargeWords);
      return true;
    case issuer::SignFileStatus::kTooManyRecords:
      Error("data", "-",
            "would carry more than " + std::to_string(cf::kMaxTrailerRecords) +
                " signature records, more than a verifier reads");
      return true;
    case issuer::SignFileStatus::kForeignRecord:
      Error("data", "-",
            "carries a record of the same key id that does not verify under this key (another "
            "key whose holder name starts with the same 22 bytes, or a damaged record); "
            "--force replaces the record");
      return true;
    default:
      Error("data", "-", "the signature could not be made");
      return true;
  }
}

// Signs standard input into the new file OUT: held whole and signed in
// memory while it is small; beyond that its content goes through the digest
// into OUT as it comes, but for what may still turn out to be trailer
// (ReadStreamTail).
int SignStandardInput(cf::SigningKey* key, const issuer::SignFileOptions& options) {
  issuer::ContentDigest digest;
  OutputFile output;
  bool streaming = false;
  // The output is opened at the first piece passed on, so streaming also records which of the two
  // ways below applies: while it is false, ReadStreamTail has kept the whole input in tail.held
  // and OUT has not been touched. Returning false stops the signing with the usage status.
  const auto pass_on = [&](const std::uint8_t* p, std::size_t n) {
    if (!streaming) {
      if (!BeginOutput(options.output, "output", options.replace_output, false, {}, &output))
        return false;
      streaming = true;
    }
    // Digest and output take the same bytes in the same order; if a piece reached only one of
    // them, the signature would not match the file written.
    digest.Add(p, n);
    return AddOutput(&output, p, n);
  };
  StreamTail tail;
  if (!ReadStreamTail(pass_on, &tail)) return kExitUsage;
  if (!streaming) {
    std::vector<std::uint8_t> out;
    // Here tail.held is the complete input, and ResignData builds the complete signed data in out,
    // so the file can be written in one call after every refusal has been ruled out.
    if (StandardInputRefused(issuer::ResignData(key, tail.held, &out, options.force),
                             tail.held.empty()))
      return kExitUsage;
    if (!WriteOutputFile(options.output, "output", out.data(), out.size(), options.replace_output,
                         false)) {
      return kExitUsage;
    }
  } else {
    // More content than was passed on is still held: at least one byte
    // before the records it ends with always is.
    const auto more = static_cast<std::size_t>(tail.content - tail.base);
    // tail.base is where the held bytes start in the stream and tail.content where the content
    // ends. With base 1,000,000, content 1,000,300 and 428 bytes held, 300 bytes are still content
    // and the last 128 are records. The content must go through pass_on before ResignTrailer,
    // which signs from the digest.
    if (!pass_on(tail.held.data(), more)) return kExitUsage;
    std::vector<std::uint8_t> trailer;
    if (StandardInputRefused(
            issuer::ResignTrailer(key, digest, tail.content, tail.held.data() + more,
                                  tail.held.size() - more, options.force, &trailer),
            false)) {
      return kExitUsage;
    }
    // The old records were never passed on; the trailer from ResignTrailer takes their place
    // behind the content. FinishOutput is reached only when everything before it has worked, so
    // each earlier return leaves the output unfinished.
    if (!AddOutput(&output, trailer.data(), trailer.size()) || !FinishOutput(&output))
      return kExitUsage;
  }
  const EscapedName name = EscapeName(options.output);
  std::printf("%s%s: signed\n", name.escaped ? "\\" : "", name.text.c_str());
  // OUT is already written at this point, but a result line that could not be printed still makes
  // the command fail.
  return StdoutFinished() ? kExitOk : kExitUsage;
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
                                 // The check runs before the piece is added, but earlier pieces
                                 // are already in the digest. After a false return the digest is
                                 // therefore partly filled and must be dropped, as CmdSign does by
                                 // leaving.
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

}  // namespace

// CmdSign hands this same object to ParseArgs and UsageError, so an option has to be added to the
// table and to the help text as well as to the loop that reads it.
const CommandDecl kSignCommand = {"sign", "detached signature text of a text, as CF_PTOP makes it",
                                  kSignHelp, kSignOptions, CmdSign};
const CommandDecl kSignFileCommand = {"sign-file", "sign files in place with a key container",
                                      kSignFileHelp, kSignFileOptions, CmdSignFile};

// The text is read and checked before the private key is loaded, so an unusable text ends the
// command without the key ever being in memory.
int CmdSign(const std::vector<std::string>& args) {
  const CommandDecl& cmd = kSignCommand;
  ParsedArgs parsed;
  // A negative result means go on; zero or more is the exit status to return at once.
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  enum class Form { kEscaped, kHex, kRaw } form = Form::kEscaped;
  std::vector<std::string> text_files;
  bool default_text = false;
  for (const GivenOption& o : parsed.options) {
    if (o.id == kFile) {
      text_files.push_back(o.value);
    } else if (o.id == kDefaultText) {
      default_text = true;
    } else if (o.id == kRaw || o.id == kHex) {
      const Form wanted = o.id == kRaw ? Form::kRaw : Form::kHex;
      // kEscaped doubles as "no form chosen yet". Repeating --raw is therefore accepted, while
      // --raw followed by --hex, or the reverse, is refused.
      if (form != Form::kEscaped && form != wanted) {
        return UsageError(cmd, "--raw and --hex exclude each other");
      }
      form = wanted;
    }
  }
  std::string key_path;
  if (!TakeKey(cmd, parsed, &key_path)) return kExitUsage;
  const std::vector<std::string>& texts = parsed.operands;
  // Every operand and every --file counts, so "--file a b" gives 2 and is refused. --default-text
  // is a flag and counts once however often it is given.
  const std::size_t sources = texts.size() + text_files.size() + (default_text ? 1 : 0);
  if (sources == 0) {
    Error(
        "no text to sign: give TEXT, --file FILE or - (standard input); --default-text signs "
        "the default text \"]~-~[\"");
    return kExitUsage;
  }
  if (sources > 1) {
    Error("one text at most: TEXT, --file FILE, - or --default-text (quote a text with spaces)");
    return kExitUsage;
  }
  std::string text;
  if (!texts.empty() && texts[0] != "-") {
    text = texts[0];
    // An empty argument has to stop here: further down, an empty text that is not the default
    // means a streamed source, and the empty string would be taken as a file path.
    if (text.empty()) {
      Error("the text is empty (--default-text signs the default text)");
      return kExitUsage;
    }
  }
  // A text in a file (or standard input) is streamed through the content
  // digest and signed from it, as CF_PTOP signs the same text in memory.
  const bool streamed = text.empty() && !default_text;
  issuer::ContentDigest digest;
  // Exactly one source is left, so when there is no operand text_files has one entry, and when
  // there is an operand it is "-".
  if (streamed && !DigestTextFile(texts.empty() ? text_files[0] : texts[0], &digest)) {
    return kExitUsage;
  }
  std::vector<std::uint8_t> blob;
  if (!ReadKeyContainer(key_path, &blob)) return kExitUsage;

  char buffer[CF_SIGNATURE_TEXT_SIZE] = {};
  // Only 1 counts as success. A key that fails to load leaves this at 0, so that case also runs
  // through the wipe below before the command returns.
  int signed_ok = 0;
  if (streamed) {
    const issuer::SigningKeyPtr key = LoadKeyContainer(key_path, blob);
    if (key) {
      // SignDigestDetached gets nothing but the key and the buffer, so the digest has to be stored
      // in the key first.
      key->content_digest = digest.Finish();
      signed_ok = cf::SignDigestDetached(key.get(), buffer);
    }
  } else {
    char* out = buffer;
    // A null text asks CF_PTOP for its default text; an empty string cannot arrive here, having
    // been refused above.
    signed_ok = CF_PTOP(blob.data(), default_text ? nullptr : text.c_str(), &out);
    if (signed_ok != 1) Error("key", key_path, "refused: " + ContainerRefusal(blob.data()));
  }
  // The wipe comes after ContainerRefusal, which still reads the blob, and before the test of
  // signed_ok, so that the failing path wipes it too.
  cf::SecureWipe(blob.data(), blob.size());
  if (signed_ok != 1) return kExitUsage;

  // The length is taken from the first zero byte of the zero-filled buffer, not from a count, so
  // all three forms print the text up to there.
  const std::string detached(buffer);
  switch (form) {
    case Form::kRaw:
      // On Windows, text mode would write a line feed in the key id as CR LF.
      SetStdoutBinary();
      std::fwrite(detached.data(), 1, detached.size(), stdout);
      break;
    case Form::kHex:
      std::printf("%s\n", Hex(detached).c_str());
      break;
    case Form::kEscaped:
      std::printf("%s\n", EscapeBytes(detached).c_str());
      break;
  }
  // The results of fwrite and printf are not looked at above; this call decides whether the output
  // counts as written.
  return StdoutFinished() ? kExitOk : kExitUsage;
}

// The order of the steps matters: arguments and the key-container clash first, then the interrupt
// handling before any thread exists, then one key per thread, and only then the wipe of the
// container and the signing.
int CmdSignFile(const std::vector<std::string>& args) {
  const CommandDecl& cmd = kSignFileCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  issuer::SignFileOptions options;
  bool has_output = false;
  unsigned jobs = 1;
  for (const GivenOption& o : parsed.options) {
    if (o.id == kOutput) {
      if (o.value.empty()) return UsageError(cmd, "option " + o.spelling + " needs a value: OUT");
      if (has_output) return UsageError(cmd, "one -o OUT at most");
      has_output = true;
      options.output = o.value;
    } else if (o.id == kForce) {
      // One option gives two permissions: replacing a record that does not verify under this key,
      // and overwriting an existing OUT.
      options.force = true;
      options.replace_output = true;
    } else if (o.id == kJobs) {
      if (!ParseJobs(o.value, &jobs))
        return BadValue(cmd, o, "a number of threads from 1 to " + std::to_string(kMaxJobs));
    }
  }
  std::string key_path;
  if (!TakeKey(cmd, parsed, &key_path)) return kExitUsage;
  const std::vector<std::string>& files = parsed.operands;
  if (files.empty()) return UsageError(cmd, "no FILE to sign");
  if (has_output && files.size() != 1) return UsageError(cmd, "-o OUT takes one FILE");
  // A "-" counts as standard input only when it is the sole operand, and it is accepted only with
  // -o. "sign-file a -" and a bare "sign-file -" both end in the usage error below.
  const bool from_stdin = files[0] == "-" && files.size() == 1;
  if (std::find(files.begin(), files.end(), "-") != files.end() && !(from_stdin && has_output)) {
    return UsageError(cmd, "standard input (-) is signed into a new file: -o OUT -");
  }
  // The key container is an input: neither OUT nor a file signed in place
  // may be it (signing it would leave no container).
  const std::vector<ReadFileName> key_file = {{key_path, "the key container"}};
  // This also holds with --force, which would otherwise allow the container to be overwritten as
  // an existing OUT.
  if (has_output && SameAsInput(options.output, key_file) != nullptr) {
    Error("output", options.output, "is the key container itself; name another file to write");
    return kExitUsage;
  }
  if (from_stdin) SetStdinBinary();
  // What an interrupt leaves undone: the files not signed (in place), or
  // the output not written (-o, the interrupt's own words). Caught before
  // any thread starts, so that every thread leaves the signals to it.
  const std::size_t count = files.size();
  // Two flags per file, because with several threads a file can be signed well before its turn to
  // be reported: finished is set by report, while signed_now is handed to SignFileWithKey as
  // options.committed. They are atomic since the interrupt words may read them while other threads
  // work.
  const std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[count]);
  const std::unique_ptr<std::atomic<bool>[]> signed_now(new std::atomic<bool>[count]);
  // Before C++20 a new array of atomics holds no defined values, so the flags are set before
  // anything can read them.
  for (std::size_t i = 0; i < count; ++i) {
    finished[i] = false;
    signed_now[i] = false;
  }
  // The words read what this function holds: dropped before it goes.
  struct WordsKept {
    // Locals are destroyed in reverse order, so this object must stay declared below finished and
    // signed_now: the callback holding references to them is then dropped before they are freed,
    // on every return path.
    ~WordsKept() { common::ForgetUndoneWords(); }
  } const words_kept;
  if (has_output) {
    common::CatchInterrupts();
  } else {
    common::CatchInterrupts([&files, &finished, &signed_now]() -> std::string {
      std::vector<std::size_t> left;
      for (std::size_t i = 0; i < files.size(); ++i) {
        // A file that was refused counts as finished, so the list holds only files neither
        // reported nor signed yet.
        if (!finished[i].load() && !signed_now[i].load()) left.push_back(i);
      }
      if (left.empty()) return std::string();
      std::string words = std::to_string(left.size()) + " of " + std::to_string(files.size()) +
                          (files.size() == 1 ? " file not signed: " : " files not signed: ");
      constexpr std::size_t kShown = 10;
      // At most ten names are listed: with 13 files left, ten are named and ", and 3 more"
      // follows.
      for (std::size_t k = 0; k < left.size() && k < kShown; ++k)
        words += (k == 0 ? "" : ", ") + QuoteName(files[left[k]]);
      if (left.size() > kShown) words += ", and " + std::to_string(left.size() - kShown) + " more";
      return words;
    });
  }
  std::vector<std::uint8_t> blob;
  if (!ReadKeyContainer(key_path, &blob)) return kExitUsage;
  const issuer::SigningKeyPtr key = LoadKeyContainer(key_path, blob);
  // Standard input needs a single key, so the container is wiped before the possibly long read.
  // For files it must live on until the extra keys below have been loaded.
  if (!key || from_stdin) cf::SecureWipe(blob.data(), blob.size());
  if (!key) return kExitUsage;
  if (from_stdin) return SignStandardInput(key.get(), options);
  const std::string key_id(reinterpret_cast<const char*>(key->holder_name),
                           static_cast<std::size_t>(cf::kKeyIdSize));

  // Each thread signs with a key of its own, loaded from the same container:
  // a key's signing state (and its nonce material) is never shared.
  std::vector<issuer::SigningKeyPtr> more_keys;
  // No more threads than files: -j 8 with 3 files gives 3. The loop starts at 1 because the key
  // already loaded serves the first thread, so two more are made.
  const std::size_t threads = std::min<std::size_t>(jobs, files.size());
  for (std::size_t t = 1; t < threads; ++t) {
    issuer::SigningKeyPtr k;
    // A failed load is not an error; the files are signed with the keys there are, down to one key
    // on this thread.
    if (issuer::LoadSigningKey(blob.data(), blob.size(), &k) != 0) break;
    more_keys.push_back(std::move(k));
  }
  cf::SecureWipe(blob.data(), blob.size());
  const bool parallel = !more_keys.empty();

  // The count of files is shown for 16 files or more, or whenever several threads are used;
  // otherwise the serial loop may show bytes copied for a large file instead.
  const bool show_progress = files.size() >= kProgressFiles || parallel;
  Progress progress("sign-file");
  std::size_t failed = 0;
  std::vector<issuer::SignFileResult> results(files.size());
  // In place, the key container itself is not signed.
  std::vector<char> is_key(files.size(), 0);
  for (std::size_t i = 0; i < files.size(); ++i)
    is_key[i] = !has_output && SameAsInput(files[i], key_file) != nullptr;
  // Called once per file, in argument order and from this thread only, which is why failed,
  // progress and standard output need no lock.
  const auto report = [&](std::size_t i) {
    const std::string& f = files[i];
    finished[i] = true;
    // This test must come before results[i] is looked at: the container was skipped, so its slot
    // holds a default result that says nothing about signing.
    if (is_key[i]) {
      Error("data", f, "is the key container itself; it is not signed");
      ++failed;
      if (show_progress) progress.Update(i + 1, files.size());
      return;
    }
    const issuer::SignFileResult& r = results[i];
    progress.Done();
    if (r.status == issuer::SignFileStatus::kOk) {
      const EscapedName name = EscapeName(has_output ? options.output : f);
      std::printf("%s%s: signed\n", name.escaped ? "\\" : "", name.text.c_str());
      // Flushed line by line, so files already signed are reported even if a later one takes long
      // or the run is cut short.
      std::fflush(stdout);
    } else if (r.status == issuer::SignFileStatus::kForeignRecord) {
      Error("data", f,
            "carries a record of key id " + QuoteName(key_id) +
                " that does not verify under this key (another key whose holder name starts "
                "with the same 22 bytes, or a damaged record); the file is left unchanged "
                "(--force replaces the record)");
      ++failed;
    } else if (r.about_output) {
      Error("output", options.output,
            r.status == issuer::SignFileStatus::kSameFile
                ? r.detail + "; without -o the file is signed in place"
            : r.status == issuer::SignFileStatus::kOutputExists
                ? r.detail + " (use --force to overwrite it)"
                : r.detail);
      ++failed;
    } else {
      Error("data", f, FileFailureWords(r));
      ++failed;
    }
    if (show_progress) progress.Update(i + 1, files.size());
  };
  if (!parallel) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      // A few files: a large one shows how far its copy has come.
      Progress one("sign-file " + QuoteName(files[i]), true);
      if (!show_progress) {
        // The callback refers to a Progress that lives for one pass of the loop. That holds only
        // because options.progress is set anew in each pass before SignFileWithKey uses it.
        options.progress = [&one](std::uint64_t copied, std::uint64_t total) {
          if (total >= kLargeFileBytes) one.Update(copied, total);
        };
      }
      options.committed = &signed_now[i];
      if (!is_key[i]) results[i] = issuer::SignFileWithKey(key.get(), files[i], options);
      one.Done();
      report(i);
    }
  } else {
    // Files are signed on several threads and reported in the order given.
    std::vector<char> ready(files.size(), 0);
    std::mutex mutex;
    std::condition_variable finished_one;
    std::atomic<std::size_t> next{0};
    const auto work = [&](cf::SigningKey* k) {
      for (;;) {
        // Each index goes to exactly one thread, and every thread stops at its first index past
        // the end. With 3 files and 2 threads, 0 to 2 are work, and 3 and 4 end the threads.
        const std::size_t i = next.fetch_add(1);
        if (i >= files.size()) return;
        // The copy is needed because committed differs from file to file; setting it in the shared
        // options would be a race between threads.
        issuer::SignFileOptions mine = options;
        mine.committed = &signed_now[i];
        issuer::SignFileResult r =
            is_key[i] ? issuer::SignFileResult{} : issuer::SignFileWithKey(k, files[i], mine);
        {
          // Signing happens outside the lock; only the hand-over is inside. Since ready is set
          // under the same mutex as the result, the main thread may read results[i] without the
          // lock once it has seen ready[i].
          const std::lock_guard<std::mutex> hold(mutex);
          results[i] = std::move(r);
          ready[i] = 1;
        }
        finished_one.notify_all();
      }
    };
    std::vector<std::thread> pool;
    std::vector<cf::SigningKey*> keys = {key.get()};
    for (const issuer::SigningKeyPtr& k : more_keys) keys.push_back(k.get());
    for (cf::SigningKey* k : keys) {
      // An exception leaving this loop would destroy running threads that were not joined, which
      // ends the program, so a failed start only stops adding threads.
      try {
        pool.emplace_back(work, k);
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for; those running share the work
      }
    }
    // With no thread started, this one signs them all.
    if (pool.empty()) work(key.get());
    for (std::size_t i = 0; i < files.size(); ++i) {
      {
        std::unique_lock<std::mutex> hold(mutex);
        // Waiting index by index keeps the order: a slow first file holds back the lines of later
        // ones already signed. The predicate also covers a file that was ready before the wait
        // began.
        finished_one.wait(hold, [&] { return ready[i] != 0; });
      }
      report(i);
    }
    // The threads use locals of this function by reference, so they must be joined before it
    // returns.
    for (std::thread& t : pool) t.join();
  }
  progress.Done();
  if (!StdoutFinished()) return kExitUsage;
  if (failed != 0) {
    // With a single file its own error line has said it all, so the total is given only for
    // several.
    if (files.size() > 1) {
      Error(std::to_string(failed) + " of " + std::to_string(files.size()) +
            " files could not be signed");
    }
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace cli
