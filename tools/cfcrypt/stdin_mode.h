// Standard input as bytes. Windows runtimes open it in text mode, which
// turns CR LF into LF and ends the input at a 0x1A byte; signed data holds
// both, so commands that read data from standard input switch it to binary
// first. stdin_mode_posix.cpp and stdin_mode_win32.cpp implement it.
#pragma once

namespace cli {

// Puts standard input into binary mode (nothing to do on POSIX systems).
// Call before the first read.
void SetStdinBinary();

}  // namespace cli
