// The console's part of passphrases on Windows.
#include <windows.h>

#include <mutex>

#include "common/interrupts.h"
#include "common/passphrase.h"
#include "core.h"

namespace common {
namespace {

// The console input whose echo is off, and its mode before, for the
// interrupt.
std::mutex g_console_mutex;
// Valid only while echo is off; otherwise there is nothing to put back. The mutex guards it
// together with g_saved_mode, as an interrupt reads both from its own thread.
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;

void PutConsoleBack() {
  const std::lock_guard<std::mutex> hold(g_console_mutex);
  if (g_console != INVALID_HANDLE_VALUE) SetConsoleMode(g_console, g_saved_mode);
}

void Show(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD put = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE)
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

}  // namespace

namespace os {

bool StdinIsTerminal() {
  DWORD mode = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // GetConsoleMode fails on a handle that is no console, so a redirected file or pipe gives false.
  return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
}

bool ReadTerminalLine(const std::string& prompt, SecretBytes* line, std::string* error) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  bool ok = false;
  {
    const std::lock_guard<std::mutex> hold(g_console_mutex);
    if (GetConsoleMode(in, &g_saved_mode) != 0) {
      // Line input makes a read wait for Enter and lets the user edit the line. Processed input
      // keeps Ctrl+C an interrupt, not a character of the passphrase. Both are forced on, whatever
      // the mode was.
      const DWORD quiet = (g_saved_mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                          ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
      ok = SetConsoleMode(in, quiet) != 0;
      if (ok) g_console = in;
    }
  }
  if (!ok) {
    *error = "the console's echo cannot be turned off";
    return false;
  }
  SetInterruptCleanup(PutConsoleBack);
  Show(prompt);
  // The characters as the console gives them (UTF-16), then as UTF-8, both
  // in locked memory.
  SecretBytes wide(2 * (kMaxPassphrase + 2));
  ok = wide.capacity() != 0 && line->Reserve(4 * kMaxPassphrase + 4);
  if (!ok) *error = "no memory for the passphrase";
  bool ended = false;
  bool too_long = false;
  while (ok && !ended) {
    wchar_t c = 0;
    DWORD got = 0;
    if (ReadConsoleW(in, &c, 1, &got, nullptr) == 0) {
      *error = "the console cannot be read";
      ok = false;
    } else if (got == 0 || c == L'\n') {
      ended = true;
    } else if (c != L'\r' && !wide.Append(&c, sizeof c)) {
      // Reading goes on to the LF, or the rest of the line would be left in the console for the
      // next read.
      too_long = true;
    }
    c = 0;
  }
  // The mode goes back before the cleanup is withdrawn: an interrupt in between just restores it a
  // second time.
  PutConsoleBack();
  SetInterruptCleanup(nullptr);
  {
    const std::lock_guard<std::mutex> hold(g_console_mutex);
    g_console = INVALID_HANDLE_VALUE;
  }
  // With echo off the user's Enter did not move the cursor.
  Show("\r\n");
  // An empty line skips the conversion, which fails on zero characters; AskPassphrase refuses it.
  if (ok && !too_long && !wide.empty()) {
    const int chars = static_cast<int>(wide.size() / sizeof(wchar_t));
    const int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(wide.data()),
                                      chars, reinterpret_cast<char*>(line->data()),
                                      static_cast<int>(line->capacity()), nullptr, nullptr);
    if (n <= 0) {
      *error = "the passphrase cannot be turned into UTF-8";
      ok = false;
    } else {
      // The length was passed explicitly, so n counts no terminating null.
      line->Resize(static_cast<std::size_t>(n));
    }
  }
  // The limit is in UTF-8 bytes, not characters: 600 characters of 3 bytes each make 1800 and are
  // refused.
  if (ok && (too_long || line->size() > kMaxPassphrase)) {
    *error = "the passphrase is longer than " + std::to_string(kMaxPassphrase) + " bytes";
    ok = false;
  }
  if (!ok) line->Release();
  return ok;
}

}  // namespace os
}  // namespace common
