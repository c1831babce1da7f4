// Passphrases as the tools take them: typed on the terminal without echo,
// or the first line of a file (--passphrase-file), never from the command
// line or the environment, where other processes and logs can read them.
//
// A passphrase is the bytes of its line as they come: UTF-8 on a terminal
// that sends it (Windows: the console's characters turned into UTF-8), the
// file's bytes as they are, without the line end (LF or CR LF). So a file
// protected on Linux opens on Windows with the same words, typed or read.
// Every passphrase lives in locked memory (common/secret_memory.h) and is
// wiped when the buffer goes.
#pragma once

#include <cstddef>
#include <string>

#include "common/secret_memory.h"

namespace common {

inline constexpr std::size_t kMaxPassphrase = 1024;

// Whether a passphrase can be asked for on a terminal: standard input is one
// (a console on Windows), and the command does not read its data from
// standard input (stdin_is_input).
bool PassphraseTerminal(bool stdin_is_input);

// The first line of the file at path, into *out. A regular file or a pipe
// (bash's <(...)) is read; a folder or a device is not. False, with *error
// in words that follow the file's name ("cannot be opened: no such file",
// "its first line is empty", "its first line is longer than 1024 bytes").
bool ReadPassphraseFile(const std::string& path, SecretBytes* out, std::string* error);

// Asks on the terminal, without echo: prompt, and when confirm (a file is
// being made) once more, "Same passphrase again: ". An empty passphrase and
// two that differ are refused. The terminal is put back as it was, also by
// an interrupt (SIGINT while it is asked ends the run as every interrupt
// does). False, with *error in words.
bool AskPassphrase(const std::string& prompt, bool confirm, SecretBytes* out, std::string* error);

// Where a command takes its passphrase from: --passphrase-file FILE, or
// the terminal.
struct PassphraseOptions {
  std::string file;             // empty: the terminal
  bool stdin_is_input = false;  // the command reads its data from standard input
};

// Why ObtainPassphrase gave none.
enum class PassphraseFault {
  kNone,
  kNoTerminal,  // no --passphrase-file and no terminal to ask on
  kFile,        // the passphrase file cannot be read, or its line is no passphrase
  kTerminal,    // asked, and refused (empty, the two differ, unreadable)
};

// A passphrase for what (the file it is for, in the prompt's words): the
// file's first line, or asked on the terminal (twice when making). On
// failure *fault says why and *error says it in words: for kNoTerminal
// "needs a passphrase: give --passphrase-file FILE, or run it on a
// terminal"; for kFile the words follow the passphrase file's name.
bool ObtainPassphrase(const PassphraseOptions& options, const std::string& what, bool making,
                      SecretBytes* out, PassphraseFault* fault, std::string* error);

namespace os {
bool StdinIsTerminal();
// One line from the terminal with echo off, after showing prompt; its line
// end dropped. False, with *error, when the terminal cannot be read or the
// line is longer than kMaxPassphrase (read to its end all the same).
bool ReadTerminalLine(const std::string& prompt, SecretBytes* line, std::string* error);
}  // namespace os

}  // namespace common
