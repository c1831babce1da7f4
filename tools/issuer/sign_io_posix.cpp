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
  out->handle = fd;
  out->path = path;
  return true;
}

bool TakeModeOf(const Temporary& temp, const Source& like, bool keep_owner, std::string* error) {
  // The owner first: a change of owner clears the set-user-ID and
  // set-group-ID bits, which the mode then restores. Only root may give a
  // file away, and a user may choose only groups of their own: without
  // that right the file is theirs, as any file they write.
  if (keep_owner && ::fchown(Fd(temp.handle), static_cast<uid_t>(like.owner),
                             static_cast<gid_t>(like.group)) != 0) {
    if (::fchown(Fd(temp.handle), static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) != 0 &&
        errno != EPERM) {
      *error = FileErrorWords(errno);
      return false;
    }
  }
  if (::fchmod(Fd(temp.handle), static_cast<mode_t>(like.mode)) != 0) {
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
  bool ok = ::fsync(Fd(temp->handle)) == 0;
  if (!ok) *error = FileErrorWords(errno);
  if (::close(Fd(temp->handle)) != 0 && ok) {
    *error = FileErrorWords(errno);
    ok = false;
  }
  temp->handle = -1;
  return ok;
}

bool Replace(Temporary* temp, const std::string& target, Source*, std::string* error) {
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    *error = FileErrorWords(errno);
    return false;
  }
  temp->path.clear();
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
  if (temp->handle >= 0) ::close(Fd(temp->handle));
  temp->handle = -1;
  if (!temp->path.empty()) ::unlink(temp->path.c_str());
  temp->path.clear();
}

}  // namespace issuer::sign_io
