#include "vm/class_path.h"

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

}  // namespace

void resolveClassPathEntry(const std::wstring& entry, const std::wstring& executableFolder,
                           std::wstring& classPath) {
    std::wstring pattern, prefix;
    if (!os::isAbsolutePath(entry)) {
        // Relative entries are written in the Windows form with a leading
        // backslash and count from the executable's folder; an entry written
        // without that backslash (lib\app.jar) means the same.
        std::wstring relative = os::nativeSeparators(entry);
        if (relative.empty() || relative[0] != os::kPathSeparator)
            relative.insert(relative.begin(), os::kPathSeparator);
        pattern = executableFolder + relative;
        size_t last = relative.rfind(os::kPathSeparator);
        prefix =
            executableFolder + (last == std::wstring::npos ? std::wstring() : relative.substr(0, last + 1));
    } else {
        pattern = entry;
        size_t last = entry.rfind(os::kPathSeparator);
        prefix = last == std::wstring::npos ? std::wstring() : entry.substr(0, last + 1);
    }
    const std::vector<std::wstring> names = os::findFiles(pattern);
    if (names.empty()) return;
    // The folder's short form is looked up once for all its names.
    const std::wstring narrowPrefix = narrowPath(prefix);
    for (const std::wstring& name : names) {
        classPath += os::fitsNarrow(name) ? narrowPrefix + name : narrowPath(prefix + name);
        classPath += os::kListSeparator;
    }
}

std::wstring buildClassPath(const std::wstring& value, const std::wstring& executable, bool embeddedJar) {
    const std::wstring folder = os::stripComponents(executable, 1);
    std::wstring classPath;
    for (const std::wstring& piece : splitText(value, L";")) {
        // Blanks around an entry are not part of it (a value from the "+"
        // section starts with one).
        std::wstring entry = os::expandEnvironment(trimSpace(piece));
        if (entry.empty()) continue;
        if (entry.find(L'*') == std::wstring::npos && entry.size() >= 2 && os::isAbsolutePath(entry))
            appendEntry(classPath, entry);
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
    if (value.empty()) return value;
    std::wstring path = os::nativeSeparators(value);
    if (os::isAbsolutePath(path)) return path;
    if (path[0] != os::kPathSeparator) path.insert(path.begin(), os::kPathSeparator);
    return os::stripComponents(executable, 1) + path;
}

std::wstring resolveMainJar(const std::wstring& value, const std::wstring& executable) {
    std::wstring entry = pathFromExecutableFolder(os::expandEnvironment(trimSpace(value)), executable);
    return !entry.empty() && os::fileExists(entry) ? entry : std::wstring();
}
