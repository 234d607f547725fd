// The "Virtual Machine Parameters" value: its tokens and their quotes,
// memory shares and the thread stack size.
#include "vm/vm_parameters.h"

#include "os/os.h"
#include "text/strings.h"

size_t findTokenEnd(const std::wstring& value, size_t start) {
    size_t s = value.find(L' ', start);
    size_t q = value.find(L'"', start);
    while (q != std::wstring::npos) {
        if (s == std::wstring::npos) return value.size();
        if (s < q) return s;
        size_t close = value.find(L'"', q + 1);
        if (close == std::wstring::npos) return s;
        if (close + 1 < value.size() && value[close + 1] == L'"') ++close;
        q = value.find(L'"', close + 1);
        s = value.find(L' ', close + 1);
    }
    return s == std::wstring::npos ? value.size() : s;
}

std::vector<std::wstring> splitVmParameters(const std::wstring& value) {
    std::vector<std::wstring> tokens;
    size_t start = 0;
    while (start < value.size()) {
        size_t end = findTokenEnd(value, start);
        tokens.push_back(value.substr(start, end - start));
        start = end;
        while (start < value.size() && value[start] == L' ') ++start;
    }
    return tokens;
}

void stripQuotes(std::wstring& token) {
    size_t open = token.find(L'"');
    while (open != std::wstring::npos) {
        size_t close = token.find(L'"', open + 1);
        if (close == std::wstring::npos) return;
        if (close + 1 < token.size() && token[close + 1] == L'"') ++close;
        token.erase(close, 1);
        token.erase(open, 1);
        // The kept text now ends at close - 1.
        open = token.find(L'"', close - 1);
    }
}

std::vector<uint32_t> parseNumberList(const std::wstring& text, size_t& start) {
    std::vector<uint32_t> numbers;
    start = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] >= L'0' && text[i] <= L'9') || text[i] == L':') {
            start = i;
            break;
        }
    }
    if (start == text.size()) return numbers;
    numbers.push_back(0);
    for (size_t i = start; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'0' && c <= L'9')
            numbers.back() = numbers.back() * 10u + static_cast<uint32_t>(c - L'0');
        else if (c == L':')
            numbers.push_back(0);
    }
    return numbers;
}

namespace {
// The largest kilobyte figure whose byte count the VM can still hold.
const uint64_t kLargestKilobytes = static_cast<uint64_t>(INT64_MAX) / 1024;

// base × percentage ÷ 100, truncated, in integers and held at the largest figure.
uint64_t shareOf(uint64_t base, uint64_t percentage) {
    const uint64_t whole = base / 100, rest = base % 100;
    if (percentage != 0 && whole > kLargestKilobytes / percentage) return kLargestKilobytes;
    const uint64_t value = whole * percentage + rest * percentage / 100;
    return value > kLargestKilobytes ? kLargestKilobytes : value;
}
}  // namespace

void applyMemoryShare(std::wstring& token, uint64_t physicalBytes, uint64_t addressSpaceBytes) {
    size_t start = 0;
    std::vector<uint32_t> numbers = parseNumberList(token, start);
    uint64_t percentage = numbers.size() > 0 ? numbers[0] : 0;
    uint64_t minimum = numbers.size() > 1 ? numbers[1] : 0;
    uint64_t maximum = numbers.size() > 2 ? numbers[2] : 0;
    wchar_t unit = token.back();
    uint64_t base = ((unit == L'T' || unit == L't') ? addressSpaceBytes : physicalBytes) / 1024;
    // 64-bit figures throughout: shares of machines with more than 4 GB are
    // not cut at 32 bits.
    uint64_t value = shareOf(base, percentage);
    if (maximum != 0 && value > maximum * 1024) value = maximum * 1024;
    if (minimum * 1024 > value) value = minimum * 1024;
    token = token.substr(0, start) + unsignedDecimalText(value) + L"K";
}

uint64_t addressSpaceShareBase(uint64_t physicalBytes, uint64_t availableVirtualBytes, unsigned processBits) {
    // A 64-bit process has terabytes of address space: a share of it would
    // be a heap far beyond the machine.
    if (processBits >= 64 && physicalBytes < availableVirtualBytes) return physicalBytes;
    return availableVirtualBytes;
}

void applyMemoryShare(std::wstring& token) {
    const uint64_t physical = os::totalPhysicalMemory();
    applyMemoryShare(token, physical,
                     addressSpaceShareBase(physical, os::availableVirtualMemory(), sizeof(void*) * 8));
}

uint32_t parseStackSize(const std::wstring& text) {
    size_t start = 0;
    std::vector<uint32_t> numbers = parseNumberList(text, start);
    if (start != 0 || numbers.size() != 1) return 0;
    uint32_t unit = 1;
    switch (text.back()) {
        case L'g':
        case L'G': unit = 1073741824u; break;
        case L'm':
        case L'M': unit = 1048576u; break;
        case L'k':
        case L'K': unit = 1024u; break;
        default: break;
    }
    return numbers[0] * unit;
}

std::vector<std::wstring> splitArgumentFile(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    auto isBlank = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f';
    };
    std::wstring token;
    bool inToken = false;
    size_t i = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        if (!inToken && c == L'#') {
            while (i < text.size() && text[i] != L'\n' && text[i] != L'\r') ++i;
            continue;
        }
        if (isBlank(c)) {
            if (inToken) tokens.push_back(token);
            token.clear();
            inToken = false;
            ++i;
            continue;
        }
        inToken = true;
        if (c != L'"' && c != L'\'') {
            token += c;
            ++i;
            continue;
        }
        // A quoted part: blanks and '#' are text, a backslash escapes the
        // next character, and a backslash at a line's end continues the
        // text after the next line's leading blanks. The line's end closes
        // a quote left open.
        const wchar_t quote = c;
        for (++i; i < text.size() && text[i] != quote && text[i] != L'\n' && text[i] != L'\r'; ++i) {
            if (text[i] != L'\\' || i + 1 >= text.size()) {
                token += text[i];
                continue;
            }
            wchar_t next = text[++i];
            if (next == L'\n' || next == L'\r') {
                if (next == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
                while (i + 1 < text.size() && (text[i + 1] == L' ' || text[i + 1] == L'\t')) ++i;
                continue;
            }
            token += next == L'n'   ? L'\n'
                     : next == L't' ? L'\t'
                     : next == L'r' ? L'\r'
                     : next == L'f' ? L'\f'
                                    : next;
        }
        if (i < text.size() && text[i] == quote) ++i;
    }
    if (inToken) tokens.push_back(token);
    return tokens;
}

void joinTwoWordOptions(std::vector<std::wstring>& tokens) {
    // The options that the java tool takes as two words, and the name of
    // their one-word form.
    static const wchar_t* const kTwoWord[][2] = {
        {L"--add-reads", L"--add-reads"},
        {L"--add-exports", L"--add-exports"},
        {L"--add-opens", L"--add-opens"},
        {L"--add-modules", L"--add-modules"},
        {L"--limit-modules", L"--limit-modules"},
        {L"--module-path", L"--module-path"},
        {L"-p", L"--module-path"},
        {L"--upgrade-module-path", L"--upgrade-module-path"},
        {L"--patch-module", L"--patch-module"},
        {L"--enable-native-access", L"--enable-native-access"},
    };
    std::vector<std::wstring> joined;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const wchar_t* oneWord = nullptr;
        for (const auto& row : kTwoWord) {
            if (tokens[i] == row[0]) oneWord = row[1];
        }
        if (oneWord != nullptr && i + 1 < tokens.size()) {
            joined.push_back(std::wstring(oneWord) + L"=" + tokens[i + 1]);
            ++i;
        } else {
            joined.push_back(tokens[i]);
        }
    }
    tokens.swap(joined);
}
