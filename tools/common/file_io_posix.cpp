// The tools' file layer on POSIX systems: descriptors, the *at calls
// relative to a folder's descriptor, flock.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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

// Waits for the exclusive lock, through signals.
bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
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
      struct stat now {};
      if (!LockExclusive(fd) || ::fstatat(Dir(folder), name.c_str(), &now, 0) != 0)
        return Close(fd, errno);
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

int CreateExclusive(Writer* w, const std::string& name, std::uint32_t mode) {
  const int dir = Fd(w->folder.handle);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  // Locked at once. Another run's clean-up could take a file of ours that is
  // already older than its own start between the open and the lock: then the
  // name no longer leads to this file, which is given up for another name.
  struct stat mine {};
  struct stat named {};
  if (!LockExclusive(fd) || ::fstat(fd, &mine) != 0) {
    const int e = errno;
    ::unlinkat(dir, name.c_str(), 0);
    return Close(fd, e);
  }
  if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
    return Close(fd, EEXIST);
  }
  w->temp = fd;
  w->temp_name = name;
  EnlistWrite(w);
  return 0;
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
