#include "settings/settings_store.h"

#include "os/os.h"
#include "text/strings.h"

const wchar_t* const kBuiltInSettings = L"";

// ---- IniFileSettings ---------------------------------------------------------
int32_t IniFileSettings::probe(unsigned char (&buffer)[4]) { return os::readFileStart(path_, buffer, 4); }

std::wstring IniFileSettings::get(const std::wstring& section, const std::wstring& key) {
    size_t size = 256;
    for (;;) {
        size_t length = 0;
        std::wstring value = os::readProfileString(path_, section, key, size, length);
        if (length != size - 1) return value;
        size *= 2;  // the value may have been cut: read again, larger
    }
}

std::vector<std::wstring> IniFileSettings::sectionNames() { return os::profileSectionNames(path_); }

int32_t IniFileSettings::set(const std::wstring& section, const std::wstring& key,
                             const std::wstring& value) {
    return os::writeProfileString(path_, section, key, value) ? 1 : 0;
}

int32_t IniFileSettings::remove() { return os::deleteFile(path_) ? 1 : 0; }

// ---- IniTextSettings ---------------------------------------------------------
void IniTextSettings::parse(const std::wstring& text) {
    sections_.clear();
    std::vector<std::wstring> lines = splitText(text, L"\r\n");
    if (!lines.empty() && !lines[0].empty() && lines[0][0] == L'\xFEFF') lines[0].erase(0, 1);
    Section* current = nullptr;
    for (const std::wstring& line : lines) {
        if (line.empty()) continue;
        size_t begin = 0, end = line.size();
        while (begin < end && line[begin] <= L' ') ++begin;
        while (end > begin && line[end - 1] <= L' ') --end;
        if (end > begin && line[begin] == L'[' && line[end - 1] == L']') {
            size_t open = line.find(L'[');
            size_t close = line.rfind(L']');
            sections_.push_back(Section{line.substr(open + 1, close - open - 1), {}});
            current = &sections_.back();
            continue;
        }
        size_t eq = line.find(L'=');
        if (current == nullptr || eq == std::wstring::npos) continue;
        current->pairs.emplace_back(trimSpace(line.substr(0, eq)), trimSpace(line.substr(eq + 1)));
    }
}

bool IniTextSettings::lookup(const std::wstring& section, const std::wstring& key,
                             std::wstring& value) const {
    for (const Section& s : sections_) {
        if (s.name != section) continue;
        for (const auto& pair : s.pairs) {
            if (pair.first == key) {
                value = pair.second;
                return true;
            }
        }
        return false;
    }
    return false;
}

int32_t IniTextSettings::probe(unsigned char (&buffer)[4]) {
    buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0;
    return 1;
}

std::wstring IniTextSettings::get(const std::wstring& section, const std::wstring& key) {
    std::wstring value;
    lookup(section, key, value);
    return value;
}

std::vector<std::wstring> IniTextSettings::sectionNames() {
    std::vector<std::wstring> names;
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

int32_t IniTextSettings::set(const std::wstring& section, const std::wstring& key,
                             const std::wstring& value) {
    for (Section& s : sections_) {
        if (s.name == section) {
            s.pairs.emplace_back(key, value);
            return 1;
        }
    }
    sections_.push_back(Section{section, {{key, value}}});
    return 1;
}

int32_t IniTextSettings::remove() { return 0; }

// ---- LauncherSettings --------------------------------------------------------
std::wstring LauncherSettings::get(const std::wstring& section, const std::wstring& key) {
    std::wstring result;
    lookup(section, key, result);
    std::wstring fileValue = IniFileSettings::get(section, key);
    if (!fileValue.empty()) return fileValue;
    std::wstring appended = IniFileSettings::get(section + L"+", key);
    if (!appended.empty()) {
        if (appended[0] != L' ') result += L' ';
        result += appended;
    }
    return result;
}
