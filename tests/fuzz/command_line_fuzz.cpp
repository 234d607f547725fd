// The launcher's command-line rule: pieces written back (quoted where they
// hold a blank or are empty) split into the same pieces again.
#include "fuzz_input.h"
#include "text/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = wideBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::wstring> pieces = splitCommandLine(text);
    FUZZ_CHECK(text.empty() == pieces.empty());
    std::wstring joined;
    for (const std::wstring& piece : pieces) {
        // A quoted piece ends at the next quote: a piece with a blank and a
        // quote cannot be written under this rule (and the rule never makes one).
        const bool blank = piece.find(L' ') != std::wstring::npos;
        FUZZ_CHECK(!(blank && piece.find(L'"') != std::wstring::npos));
        if (!joined.empty() || &piece != &pieces.front()) joined += L' ';
        if (blank || piece.empty() || piece[0] == L'"')
            joined += L'"' + piece + L'"';
        else
            joined += piece;
    }
    FUZZ_CHECK(splitCommandLine(joined) == pieces);
    return 0;
}
