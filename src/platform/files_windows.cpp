/*
 * Windows side of the file helpers, using the wide-character API with UTF-8 paths converted on
 * each call. For Private, OwnerOnly builds a security descriptor per call that grants access to
 * the running user alone; Shared passes no attributes, so the folder's inherited defaults apply.
 * The replace writes a sibling under a fresh name, flushes it, and moves it over the target with
 * write-through, retrying while another handle blocks the move. The scratch file is a named file
 * in the user's temporary folder, deleted by name when the object is destroyed.
 */
#include <windows.h>

// sddl.h needs windows.h first.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/files.hpp"
#include "platform/windows_text.hpp"

namespace platform {

namespace {

using win::LastError;
using win::Widen;

// A security descriptor that lets only the running user in, and nothing be inherited from the
// folder above; empty when one cannot be made (then the folder's defaults apply).
struct OwnerOnly {
  // Allocated by the conversion call below when it succeeds, and then released with LocalFree in
  // the destructor.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    // Without a token no descriptor is made, and Get returns null.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first query above passes no buffer and only reports the size the user information needs.
    auto buffer = std::make_unique<unsigned char[]>(size);
    wchar_t* sid = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
      // SDDL: a protected access list (P) with a single allow entry (A) granting full file access
      // (FA) to the user's SID, passed on to files and folders created inside (OICI).
      const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
      ::LocalFree(sid);
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr);
    }
    ::CloseHandle(token);
    // Filled even when no descriptor was made; Get then returns null, so callers fall back to
    // default security.
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
  }
  ~OwnerOnly() {
    if (descriptor) ::LocalFree(descriptor);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* Get() { return descriptor ? &attributes : nullptr; }
};

std::string TempName(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  return path + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter++) +
         ".tmp";
}

zor::Error WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so large buffers go in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    // A call that writes nothing counts as a failure, so the loop cannot spin without progress.
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
      return LastError("write", path);
    bytes.remove_prefix(written);
  }
  // Data is flushed before the move so that a crash cannot publish an incomplete file.
  if (!::FlushFileBuffers(file)) return LastError("sync", path);
  return {};
}

}  // namespace

zor::Error ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                 FileAccess access) {
  OwnerOnly owner;
  // Only Private uses the descriptor; a null pointer gives the folder's defaults.
  SECURITY_ATTRIBUTES* security = access == FileAccess::Private ? owner.Get() : nullptr;
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TempName(path);
    // Share mode 0 keeps others from opening the temporary file while it is written. CREATE_NEW
    // fails on an existing name, which is retried with a fresh one, up to 101 tries.
    file = ::CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      return LastError("create", temp);
    }
  }
  zor::Error err = WriteAll(file, bytes, temp);
  ::CloseHandle(file);
  // Both names are widened once because the move may be tried many times.
  const std::wstring from = Widen(temp), to = Widen(path);
  // A reader that has the old file open keeps it from being replaced for that moment.
  for (int attempt = 0; !err; ++attempt) {
    // While the move fails with access denied or a sharing violation it is retried up to 51 times,
    // 10 ms apart (about half a second); any other error ends the loop at once.
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // On success the temporary name no longer exists, so the delete below is skipped.
      return {};
    }
    const DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 50) {
      err = LastError("rename", temp);
      break;
    }
    ::Sleep(10);
  }
  ::DeleteFileW(from.c_str());
  // Any failure passes the delete above, including a failed write, where no move was tried.
  return err;
}

zor::Error MakeDirs(const std::string& dir, FileAccess access) {
  // Any existing entry ends the recursion; if it is a file, that is an error.
  const DWORD attributes = ::GetFileAttributesW(Widen(dir).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return zor::Errorf("mkdir %s: not a directory", dir.c_str());
    return {};
  }
  const auto slash = dir.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0 && dir[slash - 1] != ':') {
    if (auto err = MakeDirs(dir.substr(0, slash), access)) return err;
  }
  OwnerOnly owner;
  SECURITY_ATTRIBUTES* security = access == FileAccess::Private ? owner.Get() : nullptr;
  // ERROR_ALREADY_EXISTS is accepted for a folder made by someone else between the attribute check
  // and this call.
  if (!::CreateDirectoryW(Widen(dir).c_str(), security) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastError("mkdir", dir);
  }
  return {};
}

zor::Result<int> OpenForAppend(const std::string& path) {
  // _O_NOINHERIT keeps the descriptor from child processes; _S_IREAD | _S_IWRITE makes a newly
  // created file writable rather than read-only.
  const int fd =
      ::_wopen(Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
  if (fd < 0) return zor::Errorf("open %s: %s", path.c_str(), std::strerror(errno));
  return fd;
}

zor::Result<std::unique_ptr<ScratchFile>> ScratchFile::New(const std::string& name) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  // The returned length excludes the terminator; a value above MAX_PATH is the size the folder
  // would need, so the buffer was too small.
  if (n == 0 || n > MAX_PATH) return LastError("temporary folder", name);
  wchar_t file[MAX_PATH];
  // A unique number of 0 makes the call create an empty file under a unique name, so the path
  // already exists when it is returned.
  if (::GetTempFileNameW(folder, L"vet", 0, file) == 0) return LastError("create", name);
  // No descriptor is kept (-1); the library opens the path itself.
  return std::unique_ptr<ScratchFile>(new ScratchFile(-1, win::Narrow(file)));
}

// Deletes the file by name; a failure is not reported from the destructor.
ScratchFile::~ScratchFile() {
  ::DeleteFileW(Widen(path_).c_str());
}

zor::Result<std::string> ScratchFile::Read() const {
  // Opened afresh by path on each call, so each read covers everything written so far, from the
  // first byte.
  std::ifstream in(std::filesystem::path(Widen(path_)), std::ios::binary);
  if (!in) return zor::Errorf("open %s: %s", path_.c_str(), std::strerror(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return zor::Errorf("read %s", path_.c_str());
  return bytes.str();
}

}  // namespace platform
