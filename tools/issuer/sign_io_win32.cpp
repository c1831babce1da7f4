// The signing run's file access on Windows: a named mutex per file that
// signing runs take turns on, handles opened with a sharing mode that keeps
// writers out while the file is read, and MoveFileEx.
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

// The named mutex that stands for the file at path: its full path, folded
// to upper case as the file system compares names, through FNV-1a.
HANDLE OpenPathLock(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  const std::string name = n > 0 && n < sizeof full ? std::string(full, n) : path;
  std::uint64_t h = 14695981039346656037ull;
  for (const char ch : name) {
    char c = ch == '/' ? '\\' : ch;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string mutex = "Local\\cfcrypt-sign-";
  for (int shift = 60; shift >= 0; shift -= 4) mutex += kDigits[(h >> shift) & 15];
  return ::CreateMutexA(nullptr, FALSE, mutex.c_str());
}

}  // namespace

OpenFailure Open(const std::string& path, bool lock, Source* out, std::string* error) {
  *out = Source{};
  if (lock) {
    HANDLE mutex = OpenPathLock(path);
    if (mutex == nullptr) {
      *error = "cannot be locked: " + Words(::GetLastError());
      return OpenFailure::kOther;
    }
    // A run that was killed leaves the mutex abandoned, which hands it on.
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      *error = "cannot be locked: " + Words(::GetLastError());
      ::CloseHandle(mutex);
      return OpenFailure::kOther;
    }
    out->lock = reinterpret_cast<std::intptr_t>(mutex);
  }
  // Other readers may share the file; while a signing run reads it, writers
  // may not.
  const DWORD share =
      lock ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot be opened: " + Words(::GetLastError());
    Close(out);
    return OpenFailure::kOther;
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    Close(out);
    *error = FileProblemWords(FileProblem::kNotRegular);
    return OpenFailure::kNotRegular;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    *error = "cannot be opened: " + Words(::GetLastError());
    ::CloseHandle(h);
    Close(out);
    return OpenFailure::kOther;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    Close(out);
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
  if (source->lock != -1) {
    ::ReleaseMutex(H(source->lock));
    ::CloseHandle(H(source->lock));
  }
  source->lock = -1;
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

bool TakeOwnerOf(const Temporary&, const Source&, bool, std::string*) {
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

bool TakeFullModeOf(const Temporary&, const Source&, std::string*) {
  return true;
}

bool Replace(Temporary* temp, const std::string& target, Source* source, std::string* error) {
  if (source->handle != -1) ::CloseHandle(H(source->handle));
  source->handle = -1;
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

void RemoveStale(const std::string& path, std::filesystem::file_time_type before) {
  // A live run's temporary is open without sharing until Finish, so
  // DeleteFile fails on it. Between Finish and the rename it is closed; one
  // deleted in that short moment makes that run's rename fail, which leaves
  // its file as it was and says so.
  std::error_code ec;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
  if (!ec && written < before) ::DeleteFileA(path.c_str());
}

}  // namespace issuer::sign_io
