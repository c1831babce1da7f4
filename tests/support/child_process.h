// Running a piece of a test in a child process (POSIX only), for calls that
// must not hang: a FIFO without a writer, a lock that is never released.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

namespace cftest {

// Runs fn in a child process that an alarm ends after `seconds`; true when
// it returned in time, with its result (an exit status, 0 to 255) in *result.
template <class Fn>
bool InChildWithin(unsigned seconds, Fn fn, int* result) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return false;
  *result = WEXITSTATUS(status);
  return true;
}

}  // namespace cftest

#endif  // _WIN32
