// The terminal's part of passphrases on POSIX systems.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/file_errors.h"
#include "common/interrupts.h"
#include "common/passphrase.h"

namespace common {
namespace {

// The terminal whose echo is off, and how it was, for the interrupt.
std::mutex g_terminal_mutex;
int g_terminal = -1;
struct termios g_saved {};

void PutTerminalBack() {
  const std::lock_guard<std::mutex> hold(g_terminal_mutex);
  if (g_terminal >= 0) ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n != 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace

namespace os {

bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool ReadTerminalLine(const std::string& prompt, SecretBytes* line, std::string* error) {
  // The controlling terminal where there is one, as other tools that ask
  // for passphrases read it; standard input (a terminal) and standard error
  // otherwise.
  int in = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const bool own = in >= 0;
  const int out = own ? in : STDERR_FILENO;
  if (!own) in = STDIN_FILENO;
  struct termios quiet {};
  bool echo_off = false;
  {
    const std::lock_guard<std::mutex> hold(g_terminal_mutex);
    if (::tcgetattr(in, &g_saved) == 0) {
      quiet = g_saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      quiet.c_lflag |= ECHONL;
      g_terminal = in;
      echo_off = ::tcsetattr(in, TCSAFLUSH, &quiet) == 0;
      if (!echo_off) g_terminal = -1;
    }
  }
  bool ok = echo_off;
  if (!ok) *error = "the terminal's echo cannot be turned off";
  if (ok) {
    SetInterruptCleanup(PutTerminalBack);
    WriteAll(out, prompt.data(), prompt.size());
    ok = line->Reserve(kMaxPassphrase + 1);
    if (!ok) *error = "no memory for the passphrase";
  }
  bool ended = false;
  bool too_long = false;
  while (ok && !ended) {
    std::uint8_t c = 0;
    const ssize_t got = ::read(in, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "the terminal cannot be read: " + FileErrorWords(errno);
      ok = false;
    } else if (got == 0 || c == '\n') {
      ended = true;
    } else if (!line->Append(&c, 1)) {
      too_long = true;  // read on to the line's end
    }
    c = 0;
  }
  if (echo_off) {
    PutTerminalBack();
    SetInterruptCleanup(nullptr);
    const std::lock_guard<std::mutex> hold(g_terminal_mutex);
    g_terminal = -1;
  }
  if (own) ::close(in);
  if (ok && line->size() > 0 && line->data()[line->size() - 1] == '\r')
    line->Resize(line->size() - 1);
  if (ok && (too_long || line->size() > kMaxPassphrase)) {
    *error = "the passphrase is longer than " + std::to_string(kMaxPassphrase) + " bytes";
    ok = false;
  }
  if (!ok) line->Release();
  return ok;
}

}  // namespace os
}  // namespace common
