#include "vm/narrow_path.h"

#include "os/os.h"
#include "report/report.h"

namespace {

std::wstring gUncarried;

bool shortNamesOff() {
    std::wstring value;
    return os::getEnvironment(L"VORN_NO_SHORT_NAMES", value) && !value.empty();
}

}  // namespace

std::wstring narrowPath(const std::wstring& path) {
    if (os::fitsNarrow(path)) return path;
    std::wstring shortForm = shortNamesOff() ? std::wstring() : os::shortPath(path);
    if (!shortForm.empty() && os::fitsNarrow(shortForm)) {
        VORN_TRACE(L"short path: " + path + L" -> " + shortForm);
        return shortForm;
    }
    if (!os::fileExists(path)) {
        VORN_TRACE(L"no short path for the missing " + path + L": handed over as it is");
        return path;
    }
    VORN_TRACE(L"no short path for " + path + L": it cannot be handed over");
    if (gUncarried.empty()) gUncarried = path;
    return path;
}

const std::wstring& uncarriedPath() { return gUncarried; }

void forgetUncarriedPath() { gUncarried.clear(); }

std::wstring narrowPathList(const std::wstring& list) {
    if (os::fitsNarrow(list)) return list;
    std::wstring out;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(os::kListSeparator, start);
        std::wstring entry = list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        out += entry.empty() ? entry : narrowPath(entry);
        if (end == std::wstring::npos) break;
        out += os::kListSeparator;
        start = end + 1;
    }
    return out;
}
