// The interrupts' system part on Windows: the console's control handler,
// which the system runs on a thread of its own.
#include <windows.h>

#include <mutex>
#include <string>

#include "common/file_io.h"
#include "common/interrupts.h"

namespace common {
namespace {

BOOL WINAPI OnControl(DWORD event) {
  const char* what = nullptr;
  UINT code = 0;
  switch (event) {
    case CTRL_C_EVENT:
      what = "Ctrl+C";
      code = 130;  // as SIGINT
      break;
    case CTRL_BREAK_EVENT:
      what = "Ctrl+Break";
      code = 149;  // as SIGBREAK, 21
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      what = "the console closing";
      code = 129;  // as SIGHUP
      break;
    default:
      return FALSE;
  }
  // Never given back: no write goes on after this.
  new InterruptHold;
  ActOnInterrupt(what);
  ::ExitProcess(code);
  return TRUE;
}

}  // namespace

namespace os {

void RemoveEnlisted(const Writer& w) {
  // A file open without sharing cannot be deleted: closed first.
  if (w.temp != -1) ::CloseHandle(reinterpret_cast<HANDLE>(w.temp));
  std::string path = w.folder.path;
  if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':')
    path += "\\";
  ::DeleteFileA((path + w.temp_name).c_str());
}

void WriteStandardError(const std::string& bytes) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  ::WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
}

void StartCatching() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(OnControl, TRUE); });
}

}  // namespace os
}  // namespace common
