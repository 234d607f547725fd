#include "vm/environment_options.h"

#include "text/strings.h"
#include "vm/vm_parameters.h"

namespace {

bool isWhiteSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The options that name what to run or make java end without running it.
const wchar_t* const kRefused[] = {
    L"-jar",     L"-m",         L"--module",     L"--dry-run",      L"-h",
    L"-?",       L"-help",      L"--help",       L"-X",             L"--help-extra",
    L"-version", L"--version",  L"-fullversion", L"--full-version",
    // java takes these three there, but they describe a module or run a
    // source file in place of the application.
    L"--describe-module", L"-d", L"--source",
};

// The options whose value is the next word.
const wchar_t* const kTwoWord[] = {
    L"-cp",           L"-classpath",    L"--class-path",           L"--module-path", L"-p",
    L"--add-modules", L"--limit-modules", L"--upgrade-module-path", L"--add-exports",
    L"--add-opens",   L"--add-reads",   L"--patch-module",         L"--enable-native-access",
};

bool isOneOf(const std::wstring& word, const wchar_t* const* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (word == list[i]) return true;
    return false;
}

bool isClassPathOption(const std::wstring& word) {
    return word == L"-cp" || word == L"-classpath" || word == L"--class-path";
}

}  // namespace

bool splitEnvironmentOptions(const std::wstring& text, std::vector<std::wstring>& tokens) {
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && isWhiteSpace(text[i])) ++i;
        if (i == n) return true;
        std::wstring token;
        while (i < n && !isWhiteSpace(text[i])) {
            const wchar_t c = text[i];
            if (c == L'"' || c == L'\'') {
                const size_t close = text.find(c, i + 1);
                if (close == std::wstring::npos) return false;
                token.append(text, i + 1, close - i - 1);
                i = close + 1;
            } else {
                token += c;
                ++i;
            }
        }
        tokens.push_back(token);
    }
}

EnvironmentOptions readEnvironmentOptions(const std::wstring& text) {
    EnvironmentOptions result;
    std::vector<std::wstring> words;
    if (!splitEnvironmentOptions(text, words)) {
        result.fault = EnvironmentOptionsFault::UnmatchedQuote;
        return result;
    }
    std::vector<std::wstring> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        // An empty word ('' alone) is no option either: java takes it as a main class.
        if (word.empty()) {
            result.fault = EnvironmentOptionsFault::MainClass;
        } else if (isOneOf(word, kRefused, sizeof(kRefused) / sizeof(kRefused[0])) || startsWith(word, L"--module=")) {
            result.fault = EnvironmentOptionsFault::NotAllowed;
        } else if (word[0] == L'@') {
            result.fault = EnvironmentOptionsFault::ArgumentFile;
        } else if (word[0] != L'-') {
            result.fault = EnvironmentOptionsFault::MainClass;
        } else if (isOneOf(word, kTwoWord, sizeof(kTwoWord) / sizeof(kTwoWord[0]))) {
            if (i + 1 == words.size()) {
                result.fault = EnvironmentOptionsFault::MissingValue;
            } else if (isClassPathOption(word)) {
                result.leftOut.push_back(word + L" " + words[i + 1]);
                ++i;
                continue;
            } else {
                kept.push_back(word);
                kept.push_back(words[++i]);
                continue;
            }
        } else if (startsWith(word, L"--class-path=")) {
            result.leftOut.push_back(word);
            continue;
        } else {
            kept.push_back(word);
            continue;
        }
        result.offending = word;
        return result;
    }
    joinTwoWordOptions(kept);
    result.options = kept;
    return result;
}
