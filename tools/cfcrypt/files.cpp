#include "files.h"

#include <cerrno>
#include <cstdio>

#include "cli.h"
#include "sign_file.h"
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
  const std::string target = replace ? issuer::TemporaryNameBeside(path) : path;
  std::FILE* f = nullptr;
  int e = os::CreateNew(target, owner_only, replace ? path : std::string(), &f);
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
  if (e == 0 && replace) {
    e = os::ReplaceWith(f, target, path);  // closes f, and on failure removes target
  } else if (e != 0) {
    os::Discard(f, target);
  } else if (std::fclose(f) != 0) {
    e = errno == 0 ? EIO : errno;
    std::remove(target.c_str());
  }
  if (e != 0) {
    Error(role, path, "cannot be written: " + DescribeErrno(e));
    return false;
  }
  return true;
}

}  // namespace cli
