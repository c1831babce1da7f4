// The standard streams as bytes, and whether they are terminals.
// Windows runtimes open the streams in text mode: reading turns CR LF into LF
// and ends the input at a 0x1A byte, writing turns LF into CR LF. Signed data
// holds all of these, so commands that read data from standard input, or
// write exact bytes to standard output, switch the stream to binary first.
// stdin_mode_posix.cpp and stdin_mode_win32.cpp implement it.
#pragma once

namespace cli {

// Puts standard input into binary mode (nothing to do on POSIX systems).
// Call before the first read.
void SetStdinBinary();

// Puts standard output into binary mode (nothing to do on POSIX systems).
// Call before the first write.
void SetStdoutBinary();

// True when standard error is a terminal (a console on Windows).
bool StderrIsTerminal();

// True when standard output is a terminal (a console, or a character device
// such as NUL, on Windows).
bool StdoutIsTerminal();

}  // namespace cli
