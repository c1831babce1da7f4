// The signing run's file access on POSIX systems: descriptors, flock and
// rename.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_errors.h"
#include "sign_io.h"

namespace issuer::sign_io {
namespace {

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

// Waits for the exclusive lock, through signals.
bool LockExclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

OpenFailure Open(const std::string& path, bool lock, Source* out, std::string* error) {
  *out = Source{};
  // A run that held the lock renames a new file over the path; this many
  // changes in a row while waiting is no longer plausible.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      *error = "cannot be opened: " + FileErrorWords(errno);
      return OpenFailure::kOther;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      *error = "cannot be opened: " + FileErrorWords(errno);
      ::close(fd);
      return OpenFailure::kOther;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      if (S_ISDIR(st.st_mode)) {
        *error = "is a folder";
        return OpenFailure::kFolder;
      }
      *error = FileProblemWords(FileProblem::kNotRegular);
      return OpenFailure::kNotRegular;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (lock && !LockExclusive(fd))) {
      *error = "cannot be opened: " + FileErrorWords(errno);
      ::close(fd);
      return OpenFailure::kOther;
    }
    if (lock) {
      struct stat now {};
      if (::stat(path.c_str(), &now) != 0) {
        *error = "cannot be opened: " + FileErrorWords(errno);
        ::close(fd);
        return OpenFailure::kOther;
      }
      if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(fd);
        continue;
      }
    }
    out->handle = fd;
    out->size = static_cast<std::uint64_t>(st.st_size);
    out->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    out->owner = static_cast<std::uint32_t>(st.st_uid);
    out->group = static_cast<std::uint32_t>(st.st_gid);
    return OpenFailure::kNone;
  }
  *error = "cannot be opened: it keeps being replaced";
  return OpenFailure::kOther;
}

bool ReadAt(const Source& source, std::uint64_t offset, void* buffer, std::size_t n, bool* shrank,
            std::string* error) {
  *shrank = false;
  auto* p = static_cast<char*>(buffer);
  while (n != 0) {
    const ssize_t got = ::pread(Fd(source.handle), p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot be read: " + FileErrorWords(errno);
      return false;
    }
    if (got == 0) {
      *shrank = true;
      *error = FileProblemWords(FileProblem::kShrank);
      return false;
    }
    p += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool CurrentSize(const Source& source, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(Fd(source.handle), &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void Close(Source* source) {
  // Closing the descriptor releases the lock.
  if (source->handle >= 0) ::close(Fd(source->handle));
  source->handle = -1;
}

bool CreatePrivate(const std::string& path, Temporary* out, std::string* error) {
  *out = Temporary{};
  error->clear();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EEXIST) *error = FileErrorWords(errno);
    return false;
  }
  // Locked at once. Another run's RemoveStale could take a file of ours that
  // is already older than its own start between the open and the lock: then
  // the name no longer leads to this file, which is given up for another.
  struct stat mine {};
  struct stat named {};
  if (!LockExclusive(fd) || ::fstat(fd, &mine) != 0) {
    *error = FileErrorWords(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != mine.st_dev ||
      named.st_ino != mine.st_ino) {
    ::close(fd);
    return false;
  }
  out->handle = fd;
  out->path = path;
  return true;
}

bool TakeOwnerOf(const Temporary& temp, const Source& like, bool keep_owner, std::string* error) {
  // Only root may give a file away, and a user may choose only groups of
  // their own: without that right the file is theirs, as any file they
  // write.
  if (keep_owner && ::fchown(Fd(temp.handle), static_cast<uid_t>(like.owner),
                             static_cast<gid_t>(like.group)) != 0) {
    if (::fchown(Fd(temp.handle), static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) != 0 &&
        errno != EPERM) {
      *error = FileErrorWords(errno);
      return false;
    }
  }
  if (::fchmod(Fd(temp.handle), static_cast<mode_t>(like.mode & 0700)) != 0) {
    *error = FileErrorWords(errno);
    return false;
  }
  return true;
}

bool Write(const Temporary& temp, const void* data, std::size_t n, std::string* error) {
  const auto* p = static_cast<const char*>(data);
  while (n != 0) {
    const ssize_t put = ::write(Fd(temp.handle), p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = FileErrorWords(put < 0 ? errno : EIO);
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool Finish(Temporary* temp, std::string* error) {
  if (::fsync(Fd(temp->handle)) != 0) {
    *error = FileErrorWords(errno);
    return false;
  }
  return true;
}

bool TakeFullModeOf(const Temporary& temp, const Source& like, std::string* error) {
  // After TakeOwnerOf's change of owner, which would have cleared them, the
  // set-user-ID and set-group-ID bits come back with the rest.
  if (::fchmod(Fd(temp.handle), static_cast<mode_t>(like.mode)) != 0 ||
      ::fsync(Fd(temp.handle)) != 0) {
    *error = FileErrorWords(errno);
    return false;
  }
  return true;
}

bool Replace(Temporary* temp, const std::string& target, Source*, std::string* error) {
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    *error = FileErrorWords(errno);
    return false;
  }
  temp->path.clear();
  // The lock goes only now that the name is no longer a temporary's.
  ::close(Fd(temp->handle));
  temp->handle = -1;
  // The rename itself reaches the disk with the folder; a folder that cannot
  // be flushed leaves the file replaced all the same.
  const std::string::size_type slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void Discard(Temporary* temp) {
  // Removed while still locked, so that no other run takes it for stale.
  if (!temp->path.empty()) ::unlink(temp->path.c_str());
  temp->path.clear();
  if (temp->handle >= 0) ::close(Fd(temp->handle));
  temp->handle = -1;
}

void RemoveStale(const std::string& path, std::filesystem::file_time_type before) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  struct stat named {};
  std::error_code ec;
  // A live run holds its temporary locked from its creation to its rename or
  // removal: what cannot be locked at once is left alone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino) {
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
    if (!ec && written < before) ::unlink(path.c_str());
  }
  ::close(fd);
}

}  // namespace issuer::sign_io
