// JDK_JAVA_OPTIONS: words written back with quotes split into the same
// words again (a round trip through quoting); and whatever the text, the
// options come from its words in order, hold none of the refused words, and
// every fault names a word of the text.
#include "fuzz_input.h"
#include "vm/environment_options.h"

namespace {

bool isWhiteSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// A word quoted so that the splitter gives it back: its runs without
// double quotes in double quotes, its double quotes in single quotes.
std::wstring quotedWord(const std::wstring& word) {
    if (word.empty()) return L"''";
    std::wstring text;
    for (size_t i = 0; i < word.size();) {
        const bool doubleQuotes = word[i] == L'"';
        size_t end = i;
        while (end < word.size() && (word[end] == L'"') == doubleQuotes) ++end;
        const wchar_t quote = doubleQuotes ? L'\'' : L'"';
        text += quote;
        text.append(word, i, end - i);
        text += quote;
        i = end;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = fuzzFields(data, size, 2);
    const std::wstring text = wideBytes(fields[1]);

    // Any text: the words hold no white space unless it was quoted, and
    // the reading refuses or keeps each of them.
    std::vector<std::wstring> words;
    const bool whole = splitEnvironmentOptions(text, words);
    bool quotes = false;
    for (wchar_t c : text) quotes = quotes || c == L'"' || c == L'\'';
    if (!quotes) {
        FUZZ_CHECK(whole);
        for (const std::wstring& word : words) {
            FUZZ_CHECK(!word.empty());
            for (wchar_t c : word) FUZZ_CHECK(!isWhiteSpace(c));
        }
    }
    const EnvironmentOptions read = readEnvironmentOptions(text);
    FUZZ_CHECK(read.fault != EnvironmentOptionsFault::UnmatchedQuote || !whole);
    if (read.fault != EnvironmentOptionsFault::None) {
        FUZZ_CHECK(read.options.empty());
        if (read.fault != EnvironmentOptionsFault::UnmatchedQuote) {
            bool found = false;
            for (const std::wstring& word : words) found = found || word == read.offending;
            FUZZ_CHECK(found);
        }
    } else {
        FUZZ_CHECK(whole);
        for (const std::wstring& option : read.options) {
            FUZZ_CHECK(!option.empty() && option[0] == L'-');
            FUZZ_CHECK(option != L"-jar" && option != L"--module" && option != L"-version" && option != L"-cp");
        }
        FUZZ_CHECK(read.options.size() + read.leftOut.size() <= words.size());
    }

    // Words of the first field (split at 0x1E), quoted and joined by white
    // space, come back as they were.
    std::vector<std::wstring> wanted;
    std::wstring current;
    const std::wstring source = wideBytes(fields[0]);
    for (size_t i = 0; i <= source.size(); ++i) {
        if (i == source.size() || source[i] == L'\x1e') {
            wanted.push_back(current);
            current.clear();
        } else {
            current += source[i];
        }
    }
    std::wstring joined;
    const wchar_t blanks[] = {L' ', L'\t', L'\n', L'\r', L'\v', L'\f'};
    for (size_t i = 0; i < wanted.size(); ++i) {
        joined += blanks[i % 6];
        joined += quotedWord(wanted[i]);
    }
    std::vector<std::wstring> back;
    FUZZ_CHECK(splitEnvironmentOptions(joined, back));
    FUZZ_CHECK(back == wanted);
    return 0;
}
