// The interrupts' system part on POSIX systems: the three signals blocked in
// every thread and taken by one thread that waits for them.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/file_io.h"
#include "common/interrupts.h"

namespace common {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

[[noreturn]] void Act(int signal) {
  // Never given back: no write goes on after this.
  new InterruptHold;
  ActOnInterrupt(SignalName(signal));
  // What the run printed and has not flushed yet, unless a thread is writing
  // to standard output right now (it may be stuck on a full pipe).
  if (::ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    ::funlockfile(stdout);
  }
  ::_exit(128 + signal);
}

}  // namespace

namespace os {

void RemoveEnlisted(const Writer& w) {
  // Still locked by this run: no other run takes it for stale meanwhile.
  ::unlinkat(static_cast<int>(w.folder.handle), w.temp_name.c_str(), 0);
}

void WriteStandardError(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n != 0) {
    const ssize_t put = ::write(STDERR_FILENO, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

void StartCatching() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) {
      // One the run was started with ignored (nohup) stays ignored: blocked,
      // it would reach the waiting thread all the same.
      struct sigaction now {};
      if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
      sigaddset(&set, s);
    }
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    try {
      std::thread([set] {
        for (;;) {
          int signal = 0;
          if (::sigwait(&set, &signal) == 0) Act(signal);
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the signals keep their usual effect.
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
  });
}

}  // namespace os
}  // namespace common
