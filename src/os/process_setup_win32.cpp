// The process set up for the application, Windows half: the pairs of an INI
// section, the executable's company and the taskbar identity.
#include <windows.h>

#include "os/handles.h"
#include "os/os.h"
#include "text/strings.h"

namespace os {

const uint32_t kExitCodeMask = 0xFFFFFFFFu;

std::vector<std::pair<std::wstring, std::wstring>> profileSectionPairs(const std::wstring& file,
                                                                       const std::wstring& section) {
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    std::vector<wchar_t> buffer(1024);
    DWORD n;
    for (;;) {
        n = GetPrivateProfileSectionW(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      file.c_str());
        if (n != buffer.size() - 2 || buffer.size() >= (1u << 24)) break;
        buffer.resize(buffer.size() * 2);
    }
    size_t start = 0;
    for (size_t i = 0; i <= n && i < buffer.size(); ++i) {
        if (i < n && buffer[i] != L'\0') continue;
        const std::wstring line(buffer.data() + start, i - start);
        start = i + 1;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        std::wstring name = trimSpace(line.substr(0, eq));
        std::wstring value = trimSpace(line.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (!name.empty()) pairs.emplace_back(name, value);
    }
    return pairs;
}

namespace {

// One block of a version resource: its key, its value and its children.
struct VersionBlock {
    std::wstring key;
    const BYTE* value = nullptr;
    size_t valueBytes = 0;
    bool text = false;
    const BYTE* children = nullptr;
    const BYTE* end = nullptr;
};

const BYTE* aligned(const BYTE* base, const BYTE* at) { return base + ((at - base + 3) & ~static_cast<ptrdiff_t>(3)); }

bool readVersionBlock(const BYTE* base, const BYTE* at, const BYTE* limit, VersionBlock& block) {
    if (limit - at < 6) return false;
    const WORD length = *reinterpret_cast<const WORD*>(at);
    const WORD valueLength = *reinterpret_cast<const WORD*>(at + 2);
    block.text = *reinterpret_cast<const WORD*>(at + 4) == 1;
    if (length < 6 || length > limit - at) return false;
    block.end = at + length;
    block.key.clear();
    const BYTE* p = at + 6;
    for (; p + 2 <= block.end; p += 2) {
        const wchar_t c = static_cast<wchar_t>(*reinterpret_cast<const WORD*>(p));
        if (c == 0) break;
        block.key += c;
    }
    p = aligned(base, p + 2);
    block.value = p;
    block.valueBytes = block.text ? valueLength * 2u : valueLength;
    if (p > block.end || block.valueBytes > static_cast<size_t>(block.end - p)) {
        block.valueBytes = p > block.end ? 0 : static_cast<size_t>(block.end - p);
        if (p > block.end) block.value = block.end;
    }
    block.children = aligned(base, block.value + block.valueBytes);
    if (block.children > block.end) block.children = block.end;
    return true;
}

// The first child of the block whose key is `key` (or any key when empty).
bool findVersionChild(const BYTE* base, const VersionBlock& parent, const wchar_t* key, VersionBlock& child) {
    for (const BYTE* at = parent.children; at < parent.end; at = aligned(base, child.end)) {
        if (!readVersionBlock(base, at, parent.end, child)) return false;
        if (*key == L'\0' || child.key == key) return true;
    }
    return false;
}

}  // namespace

std::wstring executableCompany() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const BYTE* base = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (base == nullptr) return std::wstring();
    VersionBlock root, strings, table, company;
    if (!readVersionBlock(base, base, base + SizeofResource(nullptr, found), root) ||
        !findVersionChild(base, root, L"StringFileInfo", strings) || !findVersionChild(base, strings, L"", table) ||
        !findVersionChild(base, table, L"CompanyName", company))
        return std::wstring();
    std::wstring name;
    for (size_t i = 0; i + 2 <= company.valueBytes; i += 2) {
        const wchar_t c = static_cast<wchar_t>(*reinterpret_cast<const WORD*>(company.value + i));
        if (c == 0) break;
        name += c;
    }
    return trimSpace(name);
}

bool setAppUserModelId(const std::wstring& id) {
    using SetIdFunction = HRESULT(WINAPI*)(PCWSTR);
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    // The system's own shell32, never one found on the search path; it is
    // loaded already (the launcher imports it) and stays so.
    Library shell = Library::load(std::wstring(system, length) + L"\\shell32.dll");
    auto set = shell.function<SetIdFunction>("SetCurrentProcessExplicitAppUserModelID");
    return set != nullptr && SUCCEEDED(set(id.c_str()));
}

bool openNoticePipe(NoticePipe& pipe) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    pipe.readEnd = reinterpret_cast<uintptr_t>(readEnd);
    pipe.writeEnd = reinterpret_cast<uintptr_t>(writeEnd);
    return true;
}

std::wstring noticeEndText(const NoticePipe& pipe) {
    return decimalText(static_cast<int64_t>(pipe.writeEnd));
}

bool noticeArrived(const NoticePipe& pipe) {
    HANDLE readEnd = reinterpret_cast<HANDLE>(pipe.readEnd);
    DWORD available = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
    char bytes[16];
    DWORD read = 0;
    while (available > 0 && ReadFile(readEnd, bytes, available < sizeof bytes ? available : sizeof bytes, &read,
                                     nullptr) && read > 0)
        available -= read;
    return true;
}

namespace {

HANDLE noticeEnd(const std::wstring& text) {
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9' || value > (UINT64_MAX - 9) / 10) return nullptr;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

}  // namespace

void sendNotice(const std::wstring& endText) {
    HANDLE end = noticeEnd(endText);
    DWORD written = 0;
    if (end != nullptr) WriteFile(end, "s", 1, &written, nullptr);
}

void closeNotice(const std::wstring& endText) {
    HANDLE end = noticeEnd(endText);
    // Only a pipe, and no standard handle: the text came through the environment.
    if (end == nullptr || GetFileType(end) != FILE_TYPE_PIPE) return;
    for (DWORD kind : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        if (GetStdHandle(kind) == end) return;
    CloseHandle(end);
}

}  // namespace os
