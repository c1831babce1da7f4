// The signing run's file access on Windows: handles opened with a sharing
// mode that keeps writers (other signing runs among them) out, and
// MoveFileEx.
#include <windows.h>

#include <cerrno>

#include "file_errors.h"
#include "sign_io.h"

namespace issuer::sign_io {
namespace {

HANDLE H(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The words of FileErrorWords for a Windows error code.
std::string Words(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return FileErrorWords(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileErrorWords(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileErrorWords(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileErrorWords(ENOSPC);
    case ERROR_WRITE_PROTECT:
      return FileErrorWords(EROFS);
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileErrorWords(EMFILE);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FileErrorWords(ENOMEM);
    case ERROR_FILENAME_EXCED_RANGE:
      return FileErrorWords(ENAMETOOLONG);
    default:
      return "system error " + std::to_string(error);
  }
}

// How long a run waits for another that holds the file.
constexpr DWORD kLockWaitMs = 120000;

}  // namespace

OpenFailure Open(const std::string& path, bool lock, Source* out, std::string* error) {
  *out = Source{};
  // Readers may share the file; with lock, writers may not, and a run that
  // holds it renames its new file over it, which needs delete sharing.
  const DWORD share = lock ? FILE_SHARE_READ | FILE_SHARE_DELETE
                           : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (DWORD waited = 0;; waited += 10) {
    h = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD e = ::GetLastError();
    if (e != ERROR_SHARING_VIOLATION || !lock || waited >= kLockWaitMs) {
      *error = "cannot be opened: " + Words(e);
      return OpenFailure::kOther;
    }
    ::Sleep(10);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    *error = FileProblemWords(FileProblem::kNotRegular);
    return OpenFailure::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    *error = "cannot be opened: " + Words(::GetLastError());
    ::CloseHandle(h);
    return OpenFailure::kOther;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    *error = "is a folder";
    return OpenFailure::kFolder;
  }
  out->handle = reinterpret_cast<std::intptr_t>(h);
  out->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return OpenFailure::kNone;
}

bool ReadAt(const Source& source, std::uint64_t offset, void* buffer, std::size_t n, bool* shrank,
            std::string* error) {
  *shrank = false;
  auto* p = static_cast<char*>(buffer);
  while (n != 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(H(source.handle), p, want, &got, &at)) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_HANDLE_EOF) {
        *error = "cannot be read: " + Words(e);
        return false;
      }
      got = 0;
    }
    if (got == 0) {
      *shrank = true;
      *error = FileProblemWords(FileProblem::kShrank);
      return false;
    }
    p += got;
    offset += got;
    n -= got;
  }
  return true;
}

bool CurrentSize(const Source& source, std::uint64_t* size) {
  LARGE_INTEGER li{};
  if (!::GetFileSizeEx(H(source.handle), &li)) return false;
  *size = static_cast<std::uint64_t>(li.QuadPart);
  return true;
}

void Close(Source* source) {
  if (source->handle != -1) ::CloseHandle(H(source->handle));
  source->handle = -1;
}

bool CreatePrivate(const std::string& path, Temporary* out, std::string* error) {
  *out = Temporary{};
  error->clear();
  // CREATE_NEW never opens what is there, a link included; no other process
  // may open the file while it is written.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) *error = Words(e);
    return false;
  }
  out->handle = reinterpret_cast<std::intptr_t>(h);
  out->path = path;
  return true;
}

bool TakeModeOf(const Temporary&, const Source&, bool, std::string*) {
  // The new file inherits the folder's access rules, as the original did.
  return true;
}

bool Write(const Temporary& temp, const void* data, std::size_t n, std::string* error) {
  const auto* p = static_cast<const char*>(data);
  while (n != 0) {
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!::WriteFile(H(temp.handle), p, want, &put, nullptr) || put == 0) {
      *error = Words(::GetLastError());
      return false;
    }
    p += put;
    n -= put;
  }
  return true;
}

bool Finish(Temporary* temp, std::string* error) {
  bool ok = ::FlushFileBuffers(H(temp->handle)) != 0;
  if (!ok) *error = Words(::GetLastError());
  if (!::CloseHandle(H(temp->handle)) && ok) {
    *error = Words(::GetLastError());
    ok = false;
  }
  temp->handle = -1;
  return ok;
}

bool Replace(Temporary* temp, const std::string& target, std::string* error) {
  if (!::MoveFileExA(temp->path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = Words(::GetLastError());
    return false;
  }
  temp->path.clear();
  return true;
}

void Discard(Temporary* temp) {
  if (temp->handle != -1) ::CloseHandle(H(temp->handle));
  temp->handle = -1;
  if (!temp->path.empty()) ::DeleteFileA(temp->path.c_str());
  temp->path.clear();
}

}  // namespace issuer::sign_io
