// The tools' file layer on POSIX systems: descriptors, the *at calls
// relative to a folder's descriptor, flock.
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_errors.h"
#include "common/file_io.h"
#include "common/interrupts.h"

namespace common {
namespace {

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

int Dir(const Folder* folder) {
  return folder == nullptr ? AT_FDCWD : Fd(folder->handle);
}

// Takes the exclusive lock at once: 0, EWOULDBLOCK while another holds it,
// or another error number.
int TryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Who holds a lock on the file st describes, from /proc/locks: "process 1234
// (flock) of user nobody"; empty when that cannot be told.
std::string LockHolder(const struct stat& st) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::string();
  long pid = -1;
  char line[256];
  while (pid < 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter has "->"
    // after the number, and is not the holder.
    char kind[16] = {};
    long holder = 0;
    unsigned major_no = 0;
    unsigned minor_no = 0;
    unsigned long long inode = 0;
    if (std::strstr(line, "->") != nullptr ||
        std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &holder, &major_no, &minor_no,
                    &inode) != 5) {
      continue;
    }
    if (major_no == major(st.st_dev) && minor_no == minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino) && holder > 0) {
      pid = holder;
    }
  }
  std::fclose(locks);
  if (pid < 0) return std::string();
  std::string words = "process " + std::to_string(pid);
  const std::string proc = "/proc/" + std::to_string(pid);
  if (std::FILE* comm = std::fopen((proc + "/comm").c_str(), "re")) {
    char name[64] = {};
    if (std::fgets(name, sizeof name, comm) != nullptr) {
      std::string n(name);
      while (!n.empty() && n.back() == '\n') n.pop_back();
      // Only what prints as itself: a process's name is its own to choose.
      bool plain = !n.empty();
      for (const char c : n) plain = plain && c >= 0x20 && c < 0x7F;
      if (plain) words += " (" + n + ")";
    }
    std::fclose(comm);
  }
  struct stat owner {};
  if (::stat(proc.c_str(), &owner) == 0) {
    words += " of user ";
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(owner.st_uid, &entry, buffer, sizeof buffer, &found) == 0 &&
        found != nullptr) {
      words += found->pw_name;
    } else {
      words += std::to_string(owner.st_uid);
    }
  }
  return words;
}

// Takes the exclusive lock of fd, the file st at path, waiting while another
// process holds it: for LockWaitMilliseconds() at most, saying after a
// moment who it waits for. 0, kLockHeld when the wait ran out, or an error
// number. It polls, so that nothing blocks and no lock of this process is
// held meanwhile: an interrupt ends the wait as it ends anything else.
int LockWaiting(int fd, const struct stat& st, const std::string& path) {
  int e = TryLock(fd);
  if (e != EWOULDBLOCK) return e;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(LockWaitMilliseconds());
  // A run that holds the lock for a moment (another cfcrypt run signing a
  // small file) is waited for in silence.
  const auto say_after = std::min<Clock::duration>(std::chrono::milliseconds(250), limit);
  auto pause = std::chrono::milliseconds(1);
  bool said = false;
  for (;;) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    e = TryLock(fd);
    if (e != EWOULDBLOCK) return e;
    const auto waited = Clock::now() - start;
    if (!said && waited >= say_after) {
      SayWaiting(path, LockHolder(st), LockWaitMilliseconds());
      said = true;
    }
    if (waited >= limit) return kLockHeld;
  }
}

FileKind KindOf(const struct stat& st) {
  return S_ISREG(st.st_mode)   ? FileKind::kRegular
         : S_ISDIR(st.st_mode) ? FileKind::kFolder
                               : FileKind::kOther;
}

void Fill(const struct stat& st, FileInfo* info) {
  info->kind = KindOf(st);
  info->size = info->kind == FileKind::kRegular ? static_cast<std::uint64_t>(st.st_size) : 0;
  info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
  info->id.device = static_cast<std::uint64_t>(st.st_dev);
  info->id.inode = static_cast<std::uint64_t>(st.st_ino);
  info->id.known = true;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Close(int fd, int e) {
  ::close(fd);
  return e;
}

std::string Join(const Folder& folder, const std::string& name) {
  const std::string& f = folder.path;
  if (f.empty() || f == ".") return name;
  return f.back() == '/' ? f + name : f + "/" + name;
}

}  // namespace

int IdentifyPath(const std::string& path, FileId* id) {
  *id = FileId{};
  struct stat st {};
  const int r = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
  if (r != 0) return errno;
  FileInfo info;
  Fill(st, &info);
  *id = info.id;
  return 0;
}

void CloseFolder(Folder* folder) {
  if (folder->handle >= 0) ::close(Fd(folder->handle));
  folder->handle = -1;
}

int OpenForReading(const Folder* folder, const std::string& name, const OpenOptions& options,
                   OpenedFile* out) {
  *out = OpenedFile{};
  // A run that held the lock renames a new file over the name; this many
  // changes in a row while waiting is no longer plausible.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    const int fd =
        ::openat(Dir(folder), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Close(fd, errno);
    Fill(st, &out->info);
    const bool keep = out->info.kind == FileKind::kRegular ||
                      (options.keep_stream && out->info.kind == FileKind::kOther);
    if (!keep) return Close(fd, 0);
    if (S_ISFIFO(st.st_mode)) {
      // A pipe read as a stream waits for its writer, as sha1sum does: opened
      // without blocking, it would read as empty until a writer comes.
      ::close(fd);
      const int again = ::openat(Dir(folder), name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
      if (again < 0) return errno;
      out->handle = again;
      return 0;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Close(fd, errno);
    if (options.lock) {
      const std::string path = folder == nullptr ? name : Join(*folder, name);
      const int locked = LockWaiting(fd, st, path);
      if (locked != 0) return Close(fd, locked);
      struct stat now {};
      if (::fstatat(Dir(folder), name.c_str(), &now, 0) != 0) return Close(fd, errno);
      if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        continue;
      }
    }
    out->handle = fd;
    return 0;
  }
  return kKeptReplaced;
}

int ReadAt(const OpenedFile& file, std::uint64_t offset, void* buffer, std::size_t n,
           bool* shrank) {
  *shrank = false;
  auto* p = static_cast<char*>(buffer);
  while (n != 0) {
    const ssize_t got = ::pread(Fd(file.handle), p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) {
      *shrank = true;
      return EIO;
    }
    p += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return 0;
}

int CurrentSize(const OpenedFile& file, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(Fd(file.handle), &st) != 0) return errno;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

std::FILE* ToStdio(OpenedFile* file) {
  std::FILE* f = ::fdopen(Fd(file->handle), "rb");
  if (f != nullptr) file->handle = -1;
  return f;
}

void CloseFile(OpenedFile* file) {
  // Closing the descriptor releases the lock.
  if (file->handle >= 0) ::close(Fd(file->handle));
  file->handle = -1;
}

bool OpenStandardStreams() {
  // In order: each missing one takes the lowest free number, its own.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null != fd) {
      const bool moved = ::dup2(null, fd) == fd;
      ::close(null);
      if (!moved) return false;
    }
  }
  return true;
}

bool TemporaryHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

namespace os {

std::int64_t FileTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

int OpenFolder(const std::string& path, Folder* out) {
  CloseFolder(out);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may write in but not list is held all the same: the
  // *at calls need no more (its stale temporaries then stay unseen).
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  out->handle = fd;
  out->path = path;
  return 0;
}

int LookAt(const Folder& folder, const std::string& name, WriteTarget* target) {
  *target = WriteTarget{};
  struct stat own {};
  if (::fstatat(Fd(folder.handle), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  target->exists = true;
  target->is_link = S_ISLNK(own.st_mode);
  struct stat led {};
  if (!target->is_link) {
    led = own;
  } else if (::fstatat(Fd(folder.handle), name.c_str(), &led, 0) != 0) {
    return 0;  // a link that leads nowhere: there, but nothing to look at
  }
  Fill(led, &target->info);
  target->kind = target->info.kind;
  return 0;
}

int CreateExclusive(Writer* w, const std::string& name) {
  const int dir = Fd(w->folder.handle);
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Locked at once, without waiting: the file is owner-only, so only this
  // user can have opened it meanwhile, and nothing legitimate does. Another
  // run's clean-up could take a file of ours that is already older than its
  // own start between the open and the lock: then the name no longer leads
  // to this file. Either way it is given up for another name.
  struct stat mine {};
  struct stat named {};
  const int locked = ::fstat(fd, &mine) != 0 ? errno : TryLock(fd);
  const bool still_ours = ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
  if (locked != 0) {
    if (still_ours) ::unlinkat(dir, name.c_str(), 0);
    return Close(fd, locked == EWOULDBLOCK ? EEXIST : locked);
  }
  if (!still_ours) return Close(fd, EEXIST);
  w->temp = fd;
  w->temp_name = name;
  EnlistWrite(w);
  return 0;
}

std::uint32_t NewFileMode() {
  // The umask is read where the system shows it (Linux 4.7 on): setting it
  // to read it back would change it for a moment for every thread.
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) mask = static_cast<mode_t>(value);
  } else {
    static std::mutex once;
    const std::lock_guard<std::mutex> hold(once);
    mask = ::umask(077);
    ::umask(mask);
  }
  return 0666u & ~static_cast<std::uint32_t>(mask);
}

int SetOwnerAndMode(Writer* w, bool set_owner, std::uint32_t owner, std::uint32_t group,
                    std::uint32_t mode) {
  const int fd = Fd(w->temp);
  // Only root may give a file away, and a user may choose only groups of
  // their own: without that right the file is theirs, as any file they
  // write.
  if (set_owner && ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0 && errno != EPERM)
      return errno;
  }
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return errno;
  return 0;
}

int OwnerOf(Writer* w, std::uint32_t* owner, std::uint32_t* group) {
  struct stat st {};
  if (::fstat(Fd(w->temp), &st) != 0) return errno;
  *owner = static_cast<std::uint32_t>(st.st_uid);
  *group = static_cast<std::uint32_t>(st.st_gid);
  return 0;
}

int Flush(Writer* w) {
  if (::fsync(Fd(w->temp)) != 0) return errno;
  return 0;
}

int ChangeMode(Writer* w, std::uint32_t mode) {
  // After a change of owner, which would have cleared them, set-ID bits come
  // back with the rest; the mode reaches the disk with the file.
  if (::fchmod(Fd(w->temp), static_cast<mode_t>(mode)) != 0 || ::fsync(Fd(w->temp)) != 0)
    return errno;
  return 0;
}

int Rename(Writer* w, bool replace, OpenedFile*) {
  const int dir = Fd(w->folder.handle);
  if (replace) {
    if (::renameat(dir, w->temp_name.c_str(), dir, w->name.c_str()) != 0) return errno;
  } else {
    // Never over a file that appeared since the look. Where the file system
    // cannot rename without replacing, a link to the new name fails when the
    // name is taken, and the temporary's name goes after.
    if (::renameat2(dir, w->temp_name.c_str(), dir, w->name.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return errno;
      if (::linkat(dir, w->temp_name.c_str(), dir, w->name.c_str(), 0) != 0) return errno;
      ::unlinkat(dir, w->temp_name.c_str(), 0);
    }
  }
  w->temp_name.clear();
  return 0;
}

void FlushFolder(Writer* w) {
  // The rename itself reaches the disk with the folder; a folder that cannot
  // be flushed leaves the file in place all the same.
  ::fsync(Fd(w->folder.handle));
}

void Remove(Writer* w) {
  // Removed while still locked, so that no other run takes it for stale.
  if (w->folder.handle >= 0 && !w->temp_name.empty())
    ::unlinkat(Fd(w->folder.handle), w->temp_name.c_str(), 0);
  w->temp_name.clear();
}

void CloseTemporary(Writer* w) {
  // The lock goes only now that the name is no longer a temporary's.
  if (w->temp >= 0) ::close(Fd(w->temp));
  w->temp = -1;
}

void RemoveIfStale(const Folder& folder, const std::string& name, std::int64_t before) {
  const int dir = Fd(folder.handle);
  const int fd =
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  struct stat named {};
  // A live run holds its temporary locked from its creation to its rename
  // or removal: what cannot be locked at once is left alone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino && Nanoseconds(st.st_mtim) < before) {
    ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(fd);
}

int WriteAll(std::intptr_t handle, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n != 0) {
    const ssize_t put = ::write(Fd(handle), p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace os
}  // namespace common
