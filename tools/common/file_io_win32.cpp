// The tools' file layer on Windows: handles, a named mutex per file that
// replacing runs take turns on, sharing modes, MoveFileEx.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/file_errors.h"
#include "common/file_io.h"
#include "common/interrupts.h"

namespace common {
namespace {

HANDLE H(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t I(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

constexpr std::intptr_t kNone = -1;

// The errno value that says the same as a Windows error code.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return kSystemErrorBase | static_cast<int>(error & 0xFFFFFFu);
  }
}

int LastError() {
  return ErrnoOf(::GetLastError());
}

std::string Join(const Folder* folder, const std::string& name) {
  if (folder == nullptr) return name;
  const std::string& f = folder->path;
  if (!f.empty() && (f.back() == '/' || f.back() == '\\' || f.back() == ':')) return f + name;
  return f + "\\" + name;
}

void Fill(const BY_HANDLE_FILE_INFORMATION& info, FileInfo* out) {
  out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->id.device = info.dwVolumeSerialNumber;
  out->id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->id.known = true;
}

// A handle that reads nothing: for a look at what a name holds.
HANDLE OpenToLook(const std::string& path) {
  return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The named mutex that stands for the file at path: its full path, folded
// to upper case as the file system compares names, through FNV-1a.
HANDLE OpenPathLock(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string name = n > 0 && n < sizeof full ? std::string(full, n) : path;
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::uint64_t h = NameHash(name);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string mutex = "Local\\cfcrypt-sign-";
  for (int shift = 60; shift >= 0; shift -= 4) mutex += kDigits[(h >> shift) & 15];
  return ::CreateMutexA(nullptr, FALSE, mutex.c_str());
}

// Takes the mutex of OpenPathLock, waiting while another run holds it: for
// LockWaitMilliseconds() at most, saying after a moment that it waits. 0,
// kLockHeld when the wait ran out, or an error number. It waits in slices,
// holding no lock of this process: an interrupt ends it as anything else.
int WaitForLock(HANDLE mutex, const std::string& path) {
  const DWORD limit = static_cast<DWORD>(LockWaitMilliseconds());
  const DWORD say_after = limit < 250 ? limit : 250;
  const DWORD start = ::GetTickCount();
  bool said = false;
  for (;;) {
    // A run that was killed leaves the mutex abandoned, which hands it on.
    const DWORD waited = ::WaitForSingleObject(mutex, 50);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return 0;
    if (waited != WAIT_TIMEOUT) return LastError();
    const DWORD so_far = ::GetTickCount() - start;
    if (!said && so_far >= say_after) {
      SayWaiting(path, "another cfcrypt run", static_cast<int>(limit));
      said = true;
    }
    if (so_far >= limit) return kLockHeld;
  }
}

std::int64_t Time(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

}  // namespace

int IdentifyPath(const std::string& path, FileId* id) {
  *id = FileId{};
  HANDLE h = path == "-" ? ::GetStdHandle(STD_INPUT_HANDLE) : OpenToLook(path);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return LastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const bool got = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
  const int e = got ? 0 : LastError();
  if (path != "-") ::CloseHandle(h);
  if (!got) return e == 0 ? EINVAL : e;
  FileInfo filled;
  Fill(info, &filled);
  *id = filled.id;
  return 0;
}

void CloseFolder(Folder* folder) {
  if (folder->handle != kNone) ::CloseHandle(H(folder->handle));
  folder->handle = kNone;
}

int OpenForReading(const Folder* folder, const std::string& name, const OpenOptions& options,
                   OpenedFile* out) {
  *out = OpenedFile{};
  const std::string path = Join(folder, name);
  // Windows opens a folder with "permission denied": asked first.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out->info.kind = FileKind::kFolder;
    return 0;
  }
  if (options.lock) {
    HANDLE mutex = OpenPathLock(path);
    if (mutex == nullptr) return LastError();
    const int e = WaitForLock(mutex, path);
    if (e != 0) {
      ::CloseHandle(mutex);
      return e;
    }
    out->lock = I(mutex);
  }
  // Other readers may share the file; while a replacing run reads it,
  // writers may not.
  const DWORD share =
      options.lock ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int e = LastError();
    CloseFile(out);
    return e;
  }
  out->handle = I(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    out->info.kind = FileKind::kOther;
    if (!options.keep_stream) CloseFile(out);
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    const int e = LastError();
    CloseFile(out);
    return e;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseFile(out);
    out->info.kind = FileKind::kFolder;
    return 0;
  }
  out->info.kind = FileKind::kRegular;
  Fill(info, &out->info);
  return 0;
}

int ReadAt(const OpenedFile& file, std::uint64_t offset, void* buffer, std::size_t n,
           bool* shrank) {
  *shrank = false;
  auto* p = static_cast<char*>(buffer);
  while (n != 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(H(file.handle), p, want, &got, &at)) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_HANDLE_EOF) return ErrnoOf(e);
      got = 0;
    }
    if (got == 0) {
      *shrank = true;
      return EIO;
    }
    p += got;
    offset += got;
    n -= got;
  }
  return 0;
}

int CurrentSize(const OpenedFile& file, std::uint64_t* size) {
  LARGE_INTEGER li{};
  if (!::GetFileSizeEx(H(file.handle), &li)) return LastError();
  *size = static_cast<std::uint64_t>(li.QuadPart);
  return 0;
}

std::FILE* ToStdio(OpenedFile* file) {
  const int fd = ::_open_osfhandle(file->handle, _O_RDONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  std::FILE* f = ::_fdopen(fd, "rb");
  if (f == nullptr) {
    // The descriptor owns the handle now; closing it closes both.
    ::_close(fd);
    file->handle = kNone;
    return nullptr;
  }
  file->handle = kNone;
  return f;
}

void CloseFile(OpenedFile* file) {
  if (file->handle != kNone) ::CloseHandle(H(file->handle));
  file->handle = kNone;
  if (file->lock != kNone) {
    ::ReleaseMutex(H(file->lock));
    ::CloseHandle(H(file->lock));
  }
  file->lock = kNone;
}

bool OpenStandardStreams() {
  // A descriptor of the C runtime without a handle behind it (a process
  // started without a console or with a stream closed) gets the null device.
  for (int fd = 0; fd <= 2; ++fd) {
    const std::intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int null = ::_open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null < 0) return false;
    if (null != fd) {
      const bool moved = ::_dup2(null, fd) == 0;
      ::_close(null);
      if (!moved) return false;
    }
  }
  return true;
}

bool TemporaryHeld(const std::string& path) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

namespace os {

std::int64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return Time(now);
}

int OpenFolder(const std::string& path, Folder* out) {
  CloseFolder(out);
  // Without delete sharing: while it is held, the folder cannot be renamed
  // or removed, so every name below is looked up in this same folder.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(h);
    return ENOTDIR;
  }
  out->handle = I(h);
  out->path = path;
  return 0;
}

int LookAt(const Folder& folder, const std::string& name, WriteTarget* target) {
  *target = WriteTarget{};
  const std::string path = Join(&folder, name);
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : ErrnoOf(e);
  }
  target->exists = true;
  target->is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target->kind = target->info.kind = FileKind::kFolder;
    return 0;
  }
  HANDLE h = OpenToLook(path);
  if (h == INVALID_HANDLE_VALUE) return 0;  // there, but nothing to look at
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    target->kind = target->info.kind = FileKind::kRegular;
    Fill(info, &target->info);
  } else {
    target->kind = target->info.kind = FileKind::kOther;
  }
  ::CloseHandle(h);
  return 0;
}

int CreateExclusive(Writer* w, const std::string& name) {
  // CREATE_NEW never opens what is there, a link included; no other process
  // may open the file while it is written. The folder's access rules apply:
  // Windows has no owner-only mode bits.
  HANDLE h = ::CreateFileA(Join(&w->folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  w->temp = I(h);
  w->temp_name = name;
  EnlistWrite(w);
  return 0;
}

std::uint32_t NewFileMode() {
  return 0666;
}

int SetOwnerAndMode(Writer*, bool, std::uint32_t, std::uint32_t, std::uint32_t) {
  // The new file inherits the folder's access rules, as the original did.
  return 0;
}

int OwnerOf(Writer*, std::uint32_t* owner, std::uint32_t* group) {
  *owner = 0;
  *group = 0;
  return 0;
}

int Flush(Writer* w) {
  return ::FlushFileBuffers(H(w->temp)) ? 0 : LastError();
}

int ChangeMode(Writer*, std::uint32_t) {
  return 0;
}

int Rename(Writer* w, bool replace, OpenedFile* source) {
  // Windows renames neither a file that is open nor over one: both go first
  // (a source's lock stays).
  if (!::CloseHandle(H(w->temp))) {
    w->temp = kNone;
    return LastError();
  }
  w->temp = kNone;
  if (source != nullptr && source->handle != kNone) {
    ::CloseHandle(H(source->handle));
    source->handle = kNone;
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Windows refuses to replace a file that anything holds open, even for a
  // moment and with every sharing mode: another run looking at the name
  // before it waits for the lock, a virus scanner, an indexer. Such a hold
  // passes, so the rename is tried again for about a second before it fails.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExA(Join(&w->folder, w->temp_name).c_str(), Join(&w->folder, w->name).c_str(),
                      flags)) {
      break;
    }
    const DWORD e = ::GetLastError();
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || attempt == 100) {
      return ErrnoOf(e);
    }
    ::Sleep(attempt < 10 ? 1 : 10);
  }
  w->temp_name.clear();
  return 0;
}

void FlushFolder(Writer*) {
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
}

void Remove(Writer* w) {
  CloseTemporary(w);
  if (w->folder.handle != kNone && !w->temp_name.empty())
    ::DeleteFileA(Join(&w->folder, w->temp_name).c_str());
  w->temp_name.clear();
}

void CloseTemporary(Writer* w) {
  if (w->temp != kNone) ::CloseHandle(H(w->temp));
  w->temp = kNone;
}

void RemoveIfStale(const Folder& folder, const std::string& name, std::int64_t before) {
  // A live run's temporary is open without sharing until its rename, so
  // DeleteFile fails on it.
  const std::string path = Join(&folder, name);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      Time(data.ftLastWriteTime) < before) {
    ::DeleteFileA(path.c_str());
  }
}

int WriteAll(std::intptr_t handle, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n != 0) {
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!::WriteFile(H(handle), p, want, &put, nullptr) || put == 0) return LastError();
    p += put;
    n -= put;
  }
  return 0;
}

}  // namespace os
}  // namespace common
