#include "vm/startup_stamp.h"

#include <cstring>

#include "text/strings.h"

namespace {

const char kHeader[] = "vorn startup cache 1\n";

struct StateName {
    CacheState state;
    const char* name;
};
const StateName kStates[] = {
    {CacheState::Recorded, "recorded"},
    {CacheState::Renew, "renew"},
    {CacheState::Off, "off"},
    {CacheState::Unusable, "unusable"},
};

// One line of the head: "key value", the value without a line break.
bool takeLine(const std::string& text, size_t& at, const char* key, std::string& value) {
    const size_t keyLength = std::strlen(key);
    if (text.compare(at, keyLength, key) != 0 || at + keyLength >= text.size() || text[at + keyLength] != ' ')
        return false;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    value = text.substr(at + keyLength + 1, end - at - keyLength - 1);
    at = end + 1;
    return true;
}

// Decimal digits only, with an optional minus sign where allowed; no overflow.
bool readNumber(const std::string& text, bool allowSign, int64_t low, int64_t high, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (allowSign && !text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size() || text.size() - i > 10) return false;
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + (text[i] - '0');
    }
    if (negative) number = -number;
    if (number < low || number > high) return false;
    value = number;
    return true;
}

bool oneLine(const std::string& value) { return value.find('\n') == std::string::npos; }

}  // namespace

std::string cacheStampText(const CacheStamp& stamp) {
    std::string text = kHeader;
    const char* state = "recorded";
    for (const StateName& s : kStates) {
        if (s.state == stamp.state) state = s.name;
    }
    text += std::string("state ") + state + "\n";
    text += "exit " + narrowDecimalText(stamp.exitCode) + "\n";
    text += "failures " + narrowDecimalText(stamp.failures) + "\n";
    text += "archive " + (oneLine(stamp.archive) ? stamp.archive : std::string()) + "\n";
    text += "reason " + (oneLine(stamp.reason) ? stamp.reason : std::string()) + "\n";
    text += "depends\n";
    text += stamp.depends;
    text += "end\n";
    return text;
}

bool parseCacheStamp(const std::string& text, CacheStamp& stamp) {
    if (text.compare(0, sizeof(kHeader) - 1, kHeader) != 0) return false;
    size_t at = sizeof(kHeader) - 1;
    std::string state, exitCode, failures;
    CacheStamp read;
    if (!takeLine(text, at, "state", state) || !takeLine(text, at, "exit", exitCode) ||
        !takeLine(text, at, "failures", failures) || !takeLine(text, at, "archive", read.archive) ||
        !takeLine(text, at, "reason", read.reason))
        return false;
    bool known = false;
    for (const StateName& s : kStates) {
        if (state == s.name) {
            read.state = s.state;
            known = true;
        }
    }
    int64_t number = 0;
    if (!known || !readNumber(exitCode, true, INT32_MIN, INT32_MAX, number)) return false;
    read.exitCode = static_cast<int32_t>(number);
    if (!readNumber(failures, false, 0, UINT32_MAX, number)) return false;
    read.failures = static_cast<uint32_t>(number);
    static const char kDepends[] = "depends\n";
    if (text.compare(at, sizeof(kDepends) - 1, kDepends) != 0) return false;
    // The last line says the stamp is whole: one cut short is no stamp.
    static const char kEnd[] = "end\n";
    const size_t begin = at + sizeof(kDepends) - 1;
    if (text.size() < begin + sizeof(kEnd) - 1 || text.compare(text.size() - (sizeof(kEnd) - 1), sizeof(kEnd) - 1, kEnd) != 0)
        return false;
    read.depends = text.substr(begin, text.size() - (sizeof(kEnd) - 1) - begin);
    // Each line of what the cache is made from is "kind<tab>...".
    for (size_t line = 0; line < read.depends.size();) {
        size_t end = read.depends.find('\n', line);
        if (end == std::string::npos) return false;
        const size_t tab = read.depends.find('\t', line);
        if (tab == std::string::npos || tab >= end || tab == line) return false;
        line = end + 1;
    }
    stamp = read;
    return true;
}

std::vector<std::string> manifestClassPathEntries(const std::string& value) {
    std::vector<std::string> entries;
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find(' ', at);
        if (end == std::string::npos) end = value.size();
        const std::string address = value.substr(at, end - at);
        at = end + 1;
        if (address.empty() || address.find(':') != std::string::npos || address[0] == '/') continue;
        std::string decoded;
        for (size_t i = 0; i < address.size(); ++i) {
            if (address[i] == '%' && i + 2 < address.size() && hex(address[i + 1]) >= 0 && hex(address[i + 2]) >= 0) {
                decoded += static_cast<char>(hex(address[i + 1]) * 16 + hex(address[i + 2]));
                i += 2;
            } else {
                decoded += address[i];
            }
        }
        if (!decoded.empty()) entries.push_back(decoded);
    }
    return entries;
}
