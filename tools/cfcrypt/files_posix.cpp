#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files.h"

namespace cli::os {

int OpenRead(const std::string& path, bool keep_stream, std::FILE** file, FileKind* kind,
             std::uint64_t* size) {
  *file = nullptr;
  *size = 0;
  // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  *kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
          : S_ISDIR(st.st_mode) ? FileKind::kFolder
                                : FileKind::kOther;
  if (*kind == FileKind::kRegular) *size = static_cast<std::uint64_t>(st.st_size);
  const bool keep = *kind == FileKind::kRegular || (keep_stream && *kind == FileKind::kOther);
  if (!keep) {
    ::close(fd);
    return 0;
  }
  if (S_ISFIFO(st.st_mode)) {
    // A pipe read as a stream waits for its writer, as sha1sum does: opened
    // without blocking, it would read as empty until a writer comes.
    ::close(fd);
    const int again = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (again < 0) return errno;
    *file = ::fdopen(again, "rb");
    if (*file == nullptr) {
      const int e = errno;
      ::close(again);
      return e;
    }
    return 0;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  *file = ::fdopen(fd, "rb");
  if (*file == nullptr) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  return 0;
}

int CreateNew(const std::string& path, bool owner_only, const std::string& replaced,
              std::FILE** file) {
  *file = nullptr;
  struct stat old {};
  const bool replacing = !replaced.empty() && ::stat(replaced.c_str(), &old) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        owner_only || replacing ? 0600 : 0666);
  if (fd < 0) return errno;
  // The file replaced keeps its permissions, never more open than they were.
  if ((!replaced.empty() && ::flock(fd, LOCK_EX) != 0) ||
      (replacing && ::fchmod(fd, old.st_mode & 0777) != 0)) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return e;
  }
  *file = ::fdopen(fd, "wb");
  if (*file == nullptr) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return e;
  }
  return 0;
}

int SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return errno == 0 ? EIO : errno;
  if (::fsync(::fileno(file)) != 0) return errno;
  return 0;
}

int ReplaceWith(std::FILE* file, const std::string& from, const std::string& to) {
  const int e = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  // Removed, on failure, while still locked.
  if (e != 0) ::unlink(from.c_str());
  std::fclose(file);  // flushed already: nothing is left to fail
  return e;
}

void Discard(std::FILE* file, const std::string& path) {
  ::unlink(path.c_str());
  std::fclose(file);
}

}  // namespace cli::os
