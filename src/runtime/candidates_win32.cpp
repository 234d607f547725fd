// Windows half of the runtime candidates: the VM library layout of a
// runtime folder, the registry keys of installed runtimes and the machine
// type of this executable.
#include <windows.h>

#include "runtime/candidates.h"

const VmLibraryLocation kVmLibraryLocations[] = {
    {L"bin\\client\\jvm.dll", false},  {L"bin\\classic\\jvm.dll", false},
    {L"bin\\hotspot\\jvm.dll", false}, {L"bin\\server\\jvm.dll", true},
    {L"bin\\jrockit\\jvm.dll", false},
};
const size_t kVmLibraryLocationCount = sizeof(kVmLibraryLocations) / sizeof(kVmLibraryLocations[0]);
const wchar_t* const kRuntimeLibrary = L"bin\\java.dll";
const wchar_t* const kJdkRuntimeFolder = L"jre\\";

#if defined(_WIN64)
const uint16_t kOwnMachine = 0x8664;  // x64
#else
const uint16_t kOwnMachine = 0x014C;  // x86
#endif

namespace {

// Registry keys of the roots, in the order of kRuntimeRoots.
const wchar_t* const kRootKeys[kRuntimeRootCount] = {
    L"Software\\JavaSoft\\Java Development Kit\\",
    L"Software\\JavaSoft\\Java Runtime Environment\\",
    L"Software\\JRockit\\Java Runtime Environment\\",
    L"Software\\JRockit\\Java Development Kit\\",
    L"Software\\IBM\\Java2 Runtime Environment\\",
};

// The other machine type's view: 64-bit runtimes for the x86 launcher,
// 32-bit runtimes for the x64 launcher.
#if defined(_WIN64)
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

class RegistryKey {
public:
    RegistryKey(const std::wstring& path, RegistryView view) {
        REGSAM access = KEY_READ | (view == RegistryView::Other ? kOtherView : 0);
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Subkey names by index from 0 until the enumeration reports anything
    // but success.
    std::vector<std::wstring> subkeyNames() const {
        std::vector<std::wstring> names;
        if (!key_) return names;
        for (DWORD index = 0;; ++index) {
            wchar_t name[260];
            DWORD length = 260;
            if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }

    // A value as stored, without expanding references; empty when missing
    // or of size 0.
    std::wstring text(const wchar_t* valueName) const {
        if (!key_) return std::wstring();
        DWORD size = 0;
        if (RegQueryValueExW(key_, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
            size == 0) {
            return std::wstring();
        }
        std::vector<BYTE> data(size + sizeof(wchar_t), 0);
        DWORD read = size;
        if (RegQueryValueExW(key_, valueName, nullptr, nullptr, data.data(), &read) != ERROR_SUCCESS) {
            return std::wstring();
        }
        if (read > size) read = size;
        std::wstring value(reinterpret_cast<const wchar_t*>(data.data()), read / sizeof(wchar_t));
        size_t end = value.find(L'\0');
        if (end != std::wstring::npos) value.resize(end);
        return value;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

InstalledRuntimeList listInstalledRuntimes(int root, RegistryView view) {
    InstalledRuntimeList list;
    if (root < 0 || root >= kRuntimeRootCount) return list;
    const std::wstring rootKey = kRootKeys[root];
    RegistryKey key(rootKey, view);
    for (const std::wstring& name : key.subkeyNames()) {
        RegistryKey version(rootKey + name, view);
        list.push_back({name, version.text(L"JavaHome")});
    }
    return list;
}

bool readLibraryMachine(const std::string& bytes, uint16_t& machine) {
    return readImageMachine(bytes, machine);
}
