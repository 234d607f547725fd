// %NAME% expansion against a reference model: with only the variables set
// here, the text cut at its "%" marks gives, piece by piece, the same result:
// a known name between two marks becomes its value (put in once, never
// expanded again), any other stays as written with both marks.
#include <cstdlib>
#include <map>

#include "fuzz_input.h"
#include "os/os.h"

namespace {

const std::map<std::wstring, std::wstring>& variables() {
    static const std::map<std::wstring, std::wstring> known = {
        {L"VORNFUZZA", L"a%b"},
        {L"VORNFUZZB", L""},
        {L"VORNFUZZC", L"%VORNFUZZA%"},
        {L"VORNFUZZ\u00e9\u20ac", L"\U0001F600 x"},
    };
    return known;
}

// The text as the pieces between its marks: piece 0 is plain text, then
// each name candidate is followed by plain text; a candidate without a
// closing mark is plain text after its opening one.
std::wstring referenceExpand(const std::wstring& text) {
    std::vector<std::wstring> pieces(1);
    for (wchar_t c : text) {
        if (c == L'%')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    std::wstring out = pieces[0];
    for (size_t i = 1; i < pieces.size(); i += 2) {
        if (i + 1 >= pieces.size()) {
            out += L"%" + pieces[i];
            break;
        }
        const auto found = variables().find(pieces[i]);
        out += found != variables().end() ? found->second : L"%" + pieces[i] + L"%";
        out += pieces[i + 1];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clearenv();
    for (const auto& variable : variables())
        setenv(os::toUtf8(variable.first).c_str(), os::toUtf8(variable.second).c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = wideBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::wstring out = os::expandEnvironment(text);
    FUZZ_CHECK(out == referenceExpand(text));
    if (text.find(L'%') == std::wstring::npos) FUZZ_CHECK(out == text);
    return 0;
}
