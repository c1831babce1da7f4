// VerifyFile: a signed file read whole and verified.
#include "frame/frame.h"
#include "platform/platform.h"
#include "sign/verify.h"

namespace cf {

namespace {

// Reads the open file whole and verifies it; the caller closes the file.
Status VerifyOpenFile(FileHandle file, const void* const* key_list, std::int32_t key_count,
                      std::int32_t mode) noexcept {
  std::int32_t size = 0;
  // Files of 2 GiB and more are refused here rather than read in part.
  const Status sized = FileSize32(file, &size);
  if (sized != kOk) return sized;
  // At least one byte, so that an empty file is judged by VerifySignedData
  // (a length of 0) and never by an allocator's answer to a zero-byte request.
  void* const buffer = g_alloc_hooks.allocate(size > 0 ? size : 1);
  if (buffer == nullptr) return kErrNoMemory;
  Status status = FileReadAll(file, buffer, size);
  if (status == kOk) {
    status = VerifySignedData(static_cast<const std::uint8_t*>(buffer), size, nullptr, true,
                              key_list, key_count, mode);
  }
  g_alloc_hooks.release(buffer);
  return status;
}

}  // namespace

Status VerifyFile(const char* path, const void* const* key_list, std::int32_t key_count,
                  std::int32_t mode) noexcept {
  if (path == nullptr) return kErrArgument;
  FileHandle file = kInvalidFile;
  const Status opened = FileOpenRead(path, &file);
  if (opened != kOk) return opened;
  const Status status = VerifyOpenFile(file, key_list, key_count, mode);
  FileClose(file);
  return status;
}

}  // namespace cf
