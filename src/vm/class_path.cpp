#include "vm/class_path.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "text/strings.h"
#include "vm/narrow_path.h"

namespace {

// Entries reach the VM in its narrow text: one whose name that text cannot
// carry goes by its short form.
void appendEntry(std::wstring& classPath, const std::wstring& entry) {
    classPath += narrowPath(entry);
    classPath += os::kListSeparator;
}

// Sorts names by their code points. Windows' UTF-16 units sort so once the
// surrogates (D800 to DFFF, characters past U+FFFF) are moved above E000 to
// FFFF; Linux' wchar_t holds code points already.
void sortByCodePoints(std::vector<std::wstring>& names) {
    auto rank = [](wchar_t c) {
        const uint32_t u = static_cast<uint32_t>(c);
        if (sizeof(wchar_t) > 2 || u < 0xD800) return u;
        return u < 0xE000 ? u + 0x2000 : u - 0x800;
    };
    std::sort(names.begin(), names.end(), [&rank](const std::wstring& a, const std::wstring& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&rank](wchar_t x, wchar_t y) { return rank(x) < rank(y); });
    });
}

bool hasWildcard(const std::wstring& entry) { return entry.find_first_of(L"*?") != std::wstring::npos; }

}  // namespace

void resolveClassPathEntry(const std::wstring& entry, const std::wstring& executableFolder,
                           std::wstring& classPath) {
    // Relative entries are written in the Windows form with a leading
    // backslash and count from the executable's folder; an entry written
    // without that backslash (lib\app.jar) means the same. Both separators
    // are taken.
    const std::wstring pattern = os::fromFolder(executableFolder, entry);
    if (pattern.empty()) return;
    if (pattern.back() == os::kPathSeparator) {
        // A folder of classes (\classes\): kept as a folder when it exists.
        if (!hasWildcard(pattern) && os::fileExists(pattern.substr(0, pattern.size() - 1)))
            appendEntry(classPath, pattern);
        return;
    }
    if (!hasWildcard(pattern) && os::kPathSeparator == L'/') {
        // Linux: a name without wildcards is looked up as written (Windows
        // takes the letter case the file system gives below).
        if (os::fileExists(pattern)) appendEntry(classPath, pattern);
        return;
    }
    const size_t last = pattern.rfind(os::kPathSeparator);
    const std::wstring prefix = last == std::wstring::npos ? std::wstring() : pattern.substr(0, last + 1);
    std::vector<std::wstring> names = os::findFiles(pattern);
    if (names.empty()) return;
    // The file system's order differs between machines and after a copy,
    // and of two jars holding one class the earlier one wins: the matches
    // come in the order of their names' characters (code points, the same
    // on both platforms; capitals before small letters).
    if (names.size() > 1) sortByCodePoints(names);
    // The folder's short form is looked up once for all its names.
    const std::wstring narrowPrefix = narrowPath(prefix);
    for (const std::wstring& name : names) {
        // A wildcard also matches the folder itself and its parent.
        if (name == L"." || name == L"..") continue;
        classPath += os::fitsNarrow(name) ? narrowPrefix + name : narrowPath(prefix + name);
        classPath += os::kListSeparator;
    }
}

std::wstring buildClassPath(const std::wstring& value, const std::wstring& executable, bool embeddedJar) {
    const std::wstring folder = os::stripComponents(executable, 1);
    std::wstring classPath;
    for (const std::wstring& piece : splitText(value, L";")) {
        // Blanks around an entry are not part of it (a value from the "+"
        // section starts with one). Environment references are expanded
        // here and only here: a name from the file system is never read as
        // one.
        std::wstring entry = os::expandEnvironment(trimSpace(piece));
        if (entry.empty()) continue;
        if (!hasWildcard(entry) && entry.size() >= 2 && os::isAbsolutePath(entry))
            appendEntry(classPath, os::absoluteSeparators(entry));
        else
            resolveClassPathEntry(entry, folder, classPath);
    }
    if (embeddedJar) classPath = narrowPath(executable) + os::kListSeparator + classPath;
    // No separator after the last entry: the VM would read the empty piece
    // after it as the current folder, whatever folder the user started from.
    if (!classPath.empty()) classPath.pop_back();
    return classPath;
}

std::wstring pathFromExecutableFolder(const std::wstring& value, const std::wstring& executable) {
    // The rule of a class path entry: whether the value is absolute is read
    // from the value as written, before its separators become the
    // platform's (\lib\app.jar is relative on Linux too).
    return os::fromFolder(os::stripComponents(executable, 1), value);
}

std::wstring resolveMainJar(const std::wstring& value, const std::wstring& executable) {
    std::wstring entry = pathFromExecutableFolder(os::expandEnvironment(trimSpace(value)), executable);
    return !entry.empty() && os::fileExists(entry) ? entry : std::wstring();
}
