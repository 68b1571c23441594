// Windows: the wide API, the UTF-8 path converted at this boundary, so that a name outside the ANSI code
// page is found too.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/WideText.h"

namespace trovander {

namespace {
// UTF-8 to UTF-16; empty for bytes that are not UTF-8 (no such name can be on the disk then).
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                              out.data(), n) != n)
        return {};
    return out;
}
}  // namespace

bool pathExists(const std::string& path) {
    const std::wstring w = wide(path);
    return !w.empty() && ::GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool pathReadable(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return false;
    // Opening for reading, sharing everything, is the only answer that holds for ACLs as well.
    const HANDLE h =
        ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

bool pathWritable(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return false;
    // As for reading: opening is the answer that holds for ACLs; backup semantics let a folder be opened.
    const HANDLE h =
        ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

bool removeFile(const std::string& path) {
    const std::wstring w = wide(path);
    return !w.empty() && ::DeleteFileW(w.c_str()) != 0;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return std::nullopt;
    const HANDLE h = ::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        info.nNumberOfLinks};
}

std::string resolvedPath(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return path;
    const HANDLE h = ::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n =
        ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    // The final path comes as \\?\C:\...: the prefix is the system's, the rest the name.
    if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
    return narrowName(out.c_str(), out.size());
}

// The folder's inherited access list is what keeps other users out on Windows (a profile folder is the
// user's own); the file is made where nothing is.
std::string fileStart(const std::string& path, size_t bytes) {
    const std::wstring w = wide(path);
    if (w.empty()) return {};
    const HANDLE h =
        ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string head(bytes, '\0');
    DWORD got = 0;
    if (!::ReadFile(h, head.data(), static_cast<DWORD>(bytes), &got, nullptr)) got = 0;
    ::CloseHandle(h);
    head.resize(got);
    return head;
}

int createPrivateFile(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return ERROR_INVALID_NAME;
    const HANDLE h =
        ::CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    ::CloseHandle(h);
    return 0;
}

int createPrivateFolder(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return ERROR_INVALID_NAME;
    for (size_t sep = w.find_first_of(L"\\/", 3);; sep = w.find_first_of(L"\\/", sep + 1)) {
        const std::wstring step = w.substr(0, sep);
        if (!::CreateDirectoryW(step.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return static_cast<int>(::GetLastError());
        if (sep == std::wstring::npos) break;
    }
    return 0;
}

int copyFileInto(const std::string& from, const std::string& to) {
    const std::wstring f = wide(from), t = wide(to);
    if (f.empty() || t.empty()) return ERROR_INVALID_NAME;
    const HANDLE in = ::CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    const HANDLE out = ::CreateFileW(t.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const int err = static_cast<int>(::GetLastError());
        ::CloseHandle(in);
        return err;
    }
    int err = 0;
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            err = static_cast<int>(::GetLastError());
            break;
        }
        if (got == 0) break;
        if (!::WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            err = static_cast<int>(::GetLastError());
            break;
        }
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    return err;
}

// Owner and access list are inherited from the folder on Windows.
int keepOwnerPrivately(const std::string&, const std::string&) { return 0; }

int syncFile(const std::string& path) {
    const std::wstring w = wide(path);
    if (w.empty()) return ERROR_INVALID_NAME;
    const HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    const int rc = ::FlushFileBuffers(h) ? 0 : static_cast<int>(::GetLastError());
    ::CloseHandle(h);
    return rc;
}

// Fails while another process has the old file open without sharing its deletion (the engine opens it so):
// the rebuild then says the file could not be replaced and leaves it.
int replaceFile(const std::string& from, const std::string& to) {
    const std::wstring f = wide(from), t = wide(to);
    if (f.empty() || t.empty()) return ERROR_INVALID_NAME;
    return ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : static_cast<int>(::GetLastError());
}

int renameNoReplace(const std::string& from, const std::string& to) {
    const std::wstring f = wide(from), t = wide(to);
    if (f.empty() || t.empty()) return ERROR_INVALID_NAME;
    return ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH) ? 0
                                                                       : static_cast<int>(::GetLastError());
}

}  // namespace trovander
