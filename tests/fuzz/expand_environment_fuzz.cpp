// %NAME% expansion: with only the variables set here, a text that names none
// of them comes back as written, and one without "%" always does.
#include <cstdlib>

#include "fuzz_input.h"
#include "os/os.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clearenv();
    setenv("VORNFUZZA", "a%b", 1);
    setenv("VORNFUZZB", "", 1);
    setenv("VORNFUZZC", "%VORNFUZZA%", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = wideBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::wstring out = os::expandEnvironment(text);
    if (text.find(L'%') == std::wstring::npos) FUZZ_CHECK(out == text);
    if (text.find(L"VORNFUZZ") == std::wstring::npos) FUZZ_CHECK(out == text);
    // A value is put in once, never expanded again.
    if (text == L"%VORNFUZZC%") FUZZ_CHECK(out == L"%VORNFUZZA%");
    return 0;
}
