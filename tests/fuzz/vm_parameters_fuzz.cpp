// "Virtual Machine Parameters": the tokens lie in the value in order, hold
// no blank outside quotes at their ends, and written back with one blank
// between them split the same way again; quote removal only removes.
#include "fuzz_input.h"
#include "vm/vm_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring value = wideBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::wstring> tokens = splitVmParameters(value);
    std::wstring joined;
    size_t at = 0;
    for (const std::wstring& token : tokens) {
        // Only a value that starts with a blank gives an empty token, its first.
        if (token.empty()) {
            FUZZ_CHECK(&token == &tokens.front() && value[0] == L' ');
            continue;
        }
        FUZZ_CHECK(token.front() != L' ' && token.back() != L' ');
        at = value.find(token, at);
        FUZZ_CHECK(at != std::wstring::npos);
        at += token.size();
        if (&token != &tokens.front()) joined += L' ';
        joined += token;
        std::wstring stripped = token;
        stripQuotes(stripped);
        FUZZ_CHECK(stripped.size() <= token.size());
        size_t quotes = 0;
        for (wchar_t c : token) quotes += c == L'"';
        FUZZ_CHECK(token.size() - stripped.size() <= quotes);
        if (quotes == 0) FUZZ_CHECK(stripped == token);
        if (stripped.size() > 4 && stripped.compare(0, 4, L"-Xss") == 0) parseStackSize(stripped.substr(4));
    }
    if (tokens.size() == 1 && tokens[0].empty()) joined = L" ";
    FUZZ_CHECK(splitVmParameters(joined) == tokens);
    return 0;
}
