#include "files.h"

#include <cerrno>
#include <cstdio>

#include "cli.h"
#include "platform/platform.h"
#include "stdin_mode.h"

namespace cli {

InputFile::~InputFile() {
  Close();
}

void InputFile::Close() {
  if (file != nullptr && !is_stdin) std::fclose(file);
  file = nullptr;
}

bool OpenInput(const std::string& path, const std::string& role, bool allow_stream, InputFile* in) {
  in->Close();
  in->is_stdin = false;
  in->regular = false;
  in->size = 0;
  if (path == "-") {
    SetStdinBinary();
    in->file = stdin;
    in->is_stdin = true;
    return true;
  }
  FileKind kind = FileKind::kOther;
  const int e = os::OpenRead(path, allow_stream, &in->file, &kind, &in->size);
  if (e != 0) {
    Error(role, path, DescribeErrno(e));
    return false;
  }
  if (kind == FileKind::kFolder) {
    Error(role, path, kFolderWords);
    return false;
  }
  if (kind == FileKind::kOther && !allow_stream) {
    Error(role, path, kNotRegularWords);
    return false;
  }
  in->regular = kind == FileKind::kRegular;
  if (in->regular && in->size > kMaxFileSize) {
    in->Close();
    Error(role, path, kTooLargeWords);
    return false;
  }
  return true;
}

bool ProbeFile(const std::string& path, FileKind* kind, int* error_number) {
  std::FILE* f = nullptr;
  std::uint64_t size = 0;
  *error_number = os::OpenRead(path, false, &f, kind, &size);
  if (f != nullptr) std::fclose(f);
  return *error_number == 0;
}

namespace {

std::string TemporaryName(const std::string& path) {
  std::uint8_t r[6] = {};
  static unsigned counter = 0;
  if (!cf::SystemRandom(r, sizeof r)) {
    r[0] = static_cast<std::uint8_t>(++counter);
    r[1] = static_cast<std::uint8_t>(cf::ClockTicks());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = path + ".cfcrypt-tmp-";
  for (const std::uint8_t b : r) {
    name += kDigits[b >> 4];
    name += kDigits[b & 15];
  }
  return name;
}

std::string CreateWords(int e) {
  if (e == ENOENT) return "cannot be created: its folder does not exist";
  return "cannot be created: " + DescribeErrno(e);
}

}  // namespace

bool WriteOutputFile(const std::string& path, const std::string& role, const void* data,
                     std::size_t n, bool replace, bool owner_only) {
  FileKind kind = FileKind::kOther;
  int probe_error = 0;
  if (ProbeFile(path, &kind, &probe_error)) {
    if (kind == FileKind::kFolder) {
      Error(role, path, "is a folder; name a file to write");
      return false;
    }
    if (kind != FileKind::kRegular) {
      Error(role, path, std::string(kNotRegularWords) + "; it is left alone");
      return false;
    }
  }
  const std::string target = replace ? TemporaryName(path) : path;
  std::FILE* f = nullptr;
  int e = os::CreateNew(target, owner_only, &f);
  if (e != 0) {
    if (e == EEXIST && !replace) {
      Error(role, path, "exists already (use --force to overwrite it)");
    } else {
      Error(role, path, CreateWords(e));
    }
    return false;
  }
  if (n != 0 && std::fwrite(data, 1, n, f) != n) e = errno == 0 ? EIO : errno;
  if (e == 0) e = os::SyncFile(f);
  if (std::fclose(f) != 0 && e == 0) e = errno == 0 ? EIO : errno;
  if (e == 0 && replace) e = os::ReplaceWith(target, path);
  if (e != 0) {
    std::remove(target.c_str());
    Error(role, path, "cannot be written: " + DescribeErrno(e));
    return false;
  }
  return true;
}

}  // namespace cli
