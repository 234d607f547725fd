#include <cstdio>

#include "../../resources/texts.h"
#include "launcher/error.h"
#include "os/os.h"

namespace {

struct Text {
    int id;
    const char* text;
};

#define VORN_ENTRY(n) {n, VORN_TEXT_##n}
const Text kTexts[] = {
    VORN_ENTRY(202), VORN_ENTRY(203), VORN_ENTRY(204), VORN_ENTRY(205), VORN_ENTRY(206),
    VORN_ENTRY(207), VORN_ENTRY(208), VORN_ENTRY(209), VORN_ENTRY(210), VORN_ENTRY(211),
    VORN_ENTRY(212), VORN_ENTRY(213), VORN_ENTRY(214), VORN_ENTRY(215), VORN_ENTRY(216),
    VORN_ENTRY(217), VORN_ENTRY(218), VORN_ENTRY(219), VORN_ENTRY(220), VORN_ENTRY(221),
    VORN_ENTRY(222), VORN_ENTRY(223), VORN_ENTRY(224), VORN_ENTRY(225), VORN_ENTRY(226),
    VORN_ENTRY(227), VORN_ENTRY(228), VORN_ENTRY(229), VORN_ENTRY(230),
};
#undef VORN_ENTRY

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
