/*
 * Gets a passphrase from a file's first line or from the terminal, into locked memory the caller
 * owns. ObtainPassphrase chooses the source and turns a failure into a fault code.
 * ReadPassphraseFile reads and trims the line itself, while AskPassphrase leaves the typing to
 * os::ReadTerminalLine and judges what comes back. Once either has begun to fill the buffer, a
 * failure releases it, so no part of a refused passphrase is handed on.
 */
#include "common/passphrase.h"

#include <cstdio>
#include <cstring>

#include "common/file_errors.h"
#include "common/file_io.h"
#include "common/interrupts.h"

namespace common {
namespace {

const std::string kLongWords = "longer than " + std::to_string(kMaxPassphrase) + " bytes";

// The line of *buffer up to its first LF (and a CR before it), in place.
void KeepFirstLine(SecretBytes* buffer) {
  const std::uint8_t* start = buffer->data();
  const void* lf = std::memchr(start, '\n', buffer->size());
  std::size_t n = lf == nullptr ? buffer->size() : static_cast<const std::uint8_t*>(lf) - start;
  // For "ab\r\n" the LF is at 3, so n is 3, and the CR at index 2 brings it to 2. With no LF, a CR
  // that ends the data is dropped too.
  if (n > 0 && start[n - 1] == '\r') --n;
  buffer->Resize(n);
}

}  // namespace

bool PassphraseTerminal(bool stdin_is_input) {
  return !stdin_is_input && os::StdinIsTerminal();
}

bool ReadPassphraseFile(const std::string& path, SecretBytes* out, std::string* error) {
  OpenOptions options;
  options.keep_stream = true;
  OpenedFile opened;
  const int e = OpenForReading(nullptr, path, options, &opened);
  if (e != 0) {
    *error = "cannot be opened: " + FileErrorWords(e);
    return false;
  }
  if (opened.info.kind == FileKind::kFolder) {
    *error = kFolderWords;
    return false;
  }
  std::FILE* file = ToStdio(&opened);
  if (file == nullptr) {
    CloseFile(&opened);
    *error = "cannot be read";
    return false;
  }
  // Unbuffered: the bytes go straight into locked memory, with no copy left
  // in the stream's own buffer. A line end is looked for only in what has
  // come, so a pipe is never read past what it holds.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // Two bytes over the limit: a line of exactly 1024 bytes still fits with its CR LF, and one of
  // 1025 comes in far enough to be seen as too long.
  const std::size_t room = kMaxPassphrase + 2;
  bool ok = out->Reserve(room);
  bool failed = false;
  while (ok && out->size() < room && std::memchr(out->data(), '\n', out->size()) == nullptr) {
    const std::size_t got = std::fread(out->data() + out->size(), 1, room - out->size(), file);
    if (got == 0) {
      // Nothing read is either the end or an error. A file that ends without an LF is fine: what
      // came is its line.
      failed = std::ferror(file) != 0;
      break;
    }
    // fread wrote beyond size() into the reserved room; only this makes those bytes count, for the
    // LF search and the next read's offset.
    out->Resize(out->size() + got);
  }
  std::fclose(file);
  if (!ok || failed) {
    out->Release();
    *error = ok ? "cannot be read" : "no memory for the passphrase";
    return false;
  }
  KeepFirstLine(out);
  if (out->size() > kMaxPassphrase) {
    out->Release();
    *error = "its first line is " + kLongWords;
    return false;
  }
  if (out->empty()) {
    out->Release();
    *error = "its first line is empty";
    return false;
  }
  return true;
}

bool AskPassphrase(const std::string& prompt, bool confirm, SecretBytes* out, std::string* error) {
  // An interrupt from here on puts the terminal back before the run ends.
  CatchInterrupts();
  if (!os::ReadTerminalLine(prompt, out, error)) {
    out->Release();
    return false;
  }
  if (out->empty()) {
    out->Release();
    *error = "no passphrase was given (an empty one is not taken)";
    return false;
  }
  if (!confirm) return true;
  SecretBytes again;
  if (!os::ReadTerminalLine("Same passphrase again: ", &again, error)) {
    out->Release();
    return false;
  }
  // Sizes first: memcmp reads out->size() bytes, more than a shorter second entry holds. An empty
  // second entry is refused here as well.
  if (again.size() != out->size() || std::memcmp(again.data(), out->data(), out->size()) != 0) {
    out->Release();
    *error = "the two passphrases differ";
    return false;
  }
  return true;
}

bool ObtainPassphrase(const PassphraseOptions& options, const std::string& what, bool making,
                      SecretBytes* out, PassphraseFault* fault, std::string* error) {
  *fault = PassphraseFault::kNone;
  // A named file settles it: when it fails, the terminal is not tried instead.
  if (!options.file.empty()) {
    if (ReadPassphraseFile(options.file, out, error)) return true;
    *fault = PassphraseFault::kFile;
    return false;
  }
  if (!PassphraseTerminal(options.stdin_is_input)) {
    *fault = PassphraseFault::kNoTerminal;
    *error = options.stdin_is_input
                 ? "needs a passphrase: give --passphrase-file FILE (standard input is the "
                   "command's data, so it cannot be asked for)"
                 : "needs a passphrase: give --passphrase-file FILE, or run it on a terminal";
    return false;
  }
  // When making, with what as "a.key", this gives "New passphrase for a.key: ".
  const std::string prompt = (making ? "New passphrase for " : "Passphrase for ") + what + ": ";
  if (AskPassphrase(prompt, making, out, error)) return true;
  *fault = PassphraseFault::kTerminal;
  return false;
}

}  // namespace common
