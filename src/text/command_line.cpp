/*
 * Cuts a command line into arguments and writes one argument in quoted form. The two follow
 * different rules: the splitter takes a backslash as an ordinary character, so escapes added by
 * quoteArgument stay in its pieces.
 */
#include "text/command_line.h"

std::vector<std::wstring> splitCommandLine(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    const size_t n = text.size();
    size_t p = 0;
    if (n == 0) return pieces;
    for (;;) {
        size_t q;
        if (text[p] == L'"') {
            q = text.find(L'"', p + 1);
            if (q == std::wstring::npos) {
                pieces.push_back(text.substr(p + 1));
                return pieces;
            }
            pieces.push_back(text.substr(p + 1, q - p - 1));
            // Text right after the closing quote starts a new piece: "a"b gives a and b.
            p = q + 1;
        } else {
            q = text.find(L' ', p);
            if (q == std::wstring::npos) {
                pieces.push_back(text.substr(p));
                return pieces;
            }
            // Empty when the line starts with a space, since blanks are skipped only after a
            // piece.
            pieces.push_back(text.substr(p, q - p));
            p = q;
        }
        while (p < n && text[p] == L' ') ++p;
        if (p >= n) return pieces;
    }
}

std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, one backslash becomes three: two for itself, one to escape the quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}
