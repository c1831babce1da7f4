// Interrupts of a run that writes files. SIGINT, SIGTERM and SIGHUP (on
// Windows: Ctrl+C, Ctrl+Break, and the console closing, logging off or
// shutting down) end such a run cleanly:
//
//   1. every temporary this run created and still holds is removed, while it
//      is still held (POSIX: its flock; Windows: its handle is closed just
//      before), and from then on no write makes, renames or removes one;
//   2. a progress line on standard error is cleared;
//   3. "cfcrypt: interrupted by SIGINT" is printed, with what was left
//      undone: the command's own words when it gave some (the files not
//      signed), else the outputs not written;
//   4. the process exits with 128 plus the signal's number (130 for SIGINT;
//      on Windows Ctrl+C gives 130, Ctrl+Break 149, a closing console 129).
//
// Each write is enlisted from PrepareWrite on and struck off in the same
// step as its rename (or once it is abandoned); its temporary is created
// and renamed or removed in steps of their own. Each of those steps holds
// the registry's lock, which the interrupt takes and never gives back: so
// it sees every temporary there is, and a file is either as it was or in
// place whole.
//
// The work is done on a thread of its own, never in a signal handler:
// POSIX blocks the three signals in every thread and one thread waits for
// them (sigwait); Windows runs the console's handler on a new thread
// anyway. A signal the run was started with ignored (nohup) stays ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace common {

struct Writer;

// What the run leaves undone, in words that follow "interrupted by SIGINT: ";
// empty for nothing to say. Called on the interrupt's thread while no write
// can be renamed into place; it must not wait for the run's other threads.
using UndoneWords = std::function<std::string()>;

// Catches the interrupts for the rest of the process. POSIX: call it before
// any other thread starts, so that every thread inherits the blocked
// signals. The command line's output writer calls it without words when
// the command has not (a command that writes from one thread need not).
void CatchInterrupts(UndoneWords undone = nullptr);

// Drops the command's words (before what they read goes away): from then on
// an interrupt names the outputs not written. One that has come already
// keeps the lock for good, so this waits until the process ends.
void ForgetUndoneWords();

// The run's work is done: from here on an interrupt does nothing, and the
// process ends with the run's own exit status. One that has come already
// ends the process itself (with 128 plus its number, having said so), and
// this waits for it: never "interrupted" and a status of success together.
void EndInterrupts();

// The width of the progress line now shown on standard error (0: none), for
// the interrupt to clear.
void NoteProgressLine(std::size_t width);

// Run by an interrupt before it says anything: puts back what the run
// changed outside its files (a terminal's echo, turned off while a
// passphrase is typed). Null for none.
void SetInterruptCleanup(void (*cleanup)());

// The program that says "PROGRAM: interrupted by ..." ("cfcrypt" unless
// told otherwise).
void SetInterruptedProgram(const char* name);

// Names in the interrupt's words: as they are quoted in every message. Set
// by the command line; plain names with quotes by default.
void SetNameQuoting(std::string (*quote)(const std::string& name));

// Says on standard error, clearing a progress line first, that the run waits
// for path's lock: "cfcrypt: waiting for NAME, locked by HOLDER (30 s at
// most)". holder names who holds it ("process 1234 (flock) of user nobody"),
// or is empty when that cannot be told.
void SayWaiting(const std::string& path, const std::string& holder, int limit_ms);

// ---------------------------------------------------------------- the writer's part

// Holds the registry's lock: while one is held, no interrupt acts (one that
// comes waits for it).
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// Under an InterruptHold: the write is under way (its temporary, when
// w->temp_name is set, is the run's to remove), or no longer.
void EnlistWrite(const Writer* w);
void StrikeWrite(const Writer* w);

// What the interrupt does once it holds the lock for good: removes every
// enlisted write's temporary, clears the progress line and says what was
// left undone. The caller exits after it.
void ActOnInterrupt(const std::string& what);

namespace os {
// Removes an enlisted write's temporary (Windows closes its handle first).
void RemoveEnlisted(const Writer& w);
// Writes bytes to standard error past the C library's buffers and locks.
void WriteStandardError(const std::string& bytes);
// The system's part of CatchInterrupts, done once.
void StartCatching();
}  // namespace os

}  // namespace common
