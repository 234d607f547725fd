#include <cstdio>

#include "os/os.h"
#include "report/report.h"

namespace {

struct Text {
    int id;
    const char* text;
};

const Text kTexts[] = {
#define VORN_TEXT(number, name, text) {number, text},
#include "report/texts.def"
#undef VORN_TEXT
};

}  // namespace

std::wstring loadText(int id) {
    for (const Text& t : kTexts) {
        if (t.id == id) return os::fromUtf8(t.text);
    }
    return std::wstring();
}

// Linux has no message box: the text goes to standard error.
void showErrorBox(const std::wstring& text) {
    std::string bytes = os::toUtf8(text);
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

// Standard error has no owner window.
void setErrorBoxOwner(void*) {}
