// The Windows folder calls of the install marker.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "base/windows/windows_text.h"
#include "report/install_marker.h"

namespace quorvel {
namespace {

// CSIDL_LOCAL_APPDATA with CSIDL_FLAG_CREATE: the folder is made when missing.
constexpr int kLocalAppDataCreate = 0x801C;
constexpr std::size_t kPathUnits = 261;

class TWindowsFolders final : public IFolders {
public:
    std::string LookupLocalAppData() override {
        wchar_t buffer[kPathUnits] = {};
        // A failed lookup gives the empty string rather than an error.
        if (FAILED(::SHGetFolderPathW(nullptr, kLocalAppDataCreate, nullptr, SHGFP_TYPE_CURRENT, buffer)))
            return std::string();
        // Counts to the first terminator but never past the buffer, so a result that fills it
        // without one still gives a bounded view.
        std::size_t length = 0;
        while (length < kPathUnits && buffer[length] != L'\0') ++length;
        return Narrow(std::wstring_view(buffer, length));
    }

    // A drive root with its separator already in place.
    std::string FallbackBaseFolder() const override { return "D:\\"; }

    char Separator() const override { return '\\'; }

    bool FolderExists(const std::string& path) override {
        const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
        // A path that exists but is a file counts as no folder.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    bool CreateFolder(const std::string& path) override {
        // Only the last part of the path is made: a missing parent or an already existing folder
        // gives false.
        return ::CreateDirectoryW(Wide(path).c_str(), nullptr) != FALSE;
    }
};

}  // namespace

IFolders& PlatformFolders() {
    // One instance per process, made on the first call.
    static TWindowsFolders folders;
    return folders;
}

}  // namespace quorvel
