#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "files.h"

namespace cli::os {

int OpenRead(const std::string& path, bool keep_stream, std::FILE** file, FileKind* kind,
             std::uint64_t* size) {
  *file = nullptr;
  *size = 0;
  // Windows opens a folder with "permission denied": asked first.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *kind = FileKind::kFolder;
    return 0;
  }
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return errno;
  struct _stati64 st {};
  if (_fstati64(fd, &st) != 0) {
    const int e = errno;
    _close(fd);
    return e;
  }
  *kind = (st.st_mode & _S_IFMT) == _S_IFREG ? FileKind::kRegular : FileKind::kOther;
  if (*kind == FileKind::kRegular) *size = static_cast<std::uint64_t>(st.st_size);
  if (*kind != FileKind::kRegular && !keep_stream) {
    _close(fd);
    return 0;
  }
  *file = _fdopen(fd, "rb");
  if (*file == nullptr) {
    const int e = errno;
    _close(fd);
    return e;
  }
  return 0;
}

int CreateNew(const std::string& path, bool owner_only, const std::string& replaced,
              std::FILE** file) {
  *file = nullptr;
  // Windows has no owner-only mode bits; the folder's access rules apply.
  (void)owner_only;
  (void)replaced;
  const int fd =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  *file = _fdopen(fd, "wb");
  if (*file == nullptr) {
    const int e = errno;
    _close(fd);
    _unlink(path.c_str());
    return e;
  }
  return 0;
}

int SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return errno == 0 ? EIO : errno;
  if (_commit(_fileno(file)) != 0) return errno;
  return 0;
}

int ReplaceWith(std::FILE* file, const std::string& from, const std::string& to) {
  if (std::fclose(file) != 0) {
    const int e = errno == 0 ? EIO : errno;
    _unlink(from.c_str());
    return e;
  }
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  const int e = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  _unlink(from.c_str());
  return e;
}

void Discard(std::FILE* file, const std::string& path) {
  std::fclose(file);
  _unlink(path.c_str());
}

}  // namespace cli::os
