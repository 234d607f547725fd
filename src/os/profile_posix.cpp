// INI files on Linux: a reader and writer that give the answers of the
// Windows profile-string functions. Files are UTF-8; section and key names
// match without regard to case; blanks around names and values are dropped;
// one pair of enclosing quotes is removed from a value.
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "os/os.h"
#include "text/strings.h"

namespace os {

namespace {

struct Line {
    std::wstring raw;   // as it stands in the file, without its line feed
    std::wstring text;  // trimmed
    bool header = false;
    std::wstring name;  // section name or key
    std::wstring value;
    bool hasPair = false;
};

struct IniFile {
    bool byteOrderMark = false;
    std::vector<Line> lines;  // the last one is the text after the final line feed
};

// The file as last parsed: the launcher reads every key of its settings on
// its own, and a long value (a class path of a thousand jars) made each
// read cost a parse of the whole file. The file is still read every time,
// and the parse is taken again only when its bytes are the same (a time
// stamp is too coarse to tell two writes apart). Kept on the heap and never
// destroyed: a thread may still read a key while the process ends.
struct LastParsed {
    std::mutex lock;
    std::string bytes;
    std::shared_ptr<const IniFile> ini;
};
LastParsed& gLastParsed = *new LastParsed;

IniFile parseLines(std::string bytes) {
    IniFile ini;
    ini.byteOrderMark = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (ini.byteOrderMark) bytes.erase(0, 3);
    std::wstring text = fromUtf8(bytes);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        Line line;
        line.raw = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        line.text = trimSpace(line.raw);
        if (!line.text.empty() && line.text[0] == L'[') {
            size_t close = line.text.rfind(L']');
            if (close != std::wstring::npos && close > 0) {
                line.header = true;
                line.name = trimSpace(line.text.substr(1, close - 1));
            }
        } else if (!line.text.empty()) {
            size_t eq = line.text.find(L'=');
            line.hasPair = true;
            if (eq == std::wstring::npos) {
                line.name = line.text;
            } else {
                line.name = trimSpace(line.text.substr(0, eq));
                line.value = trimSpace(line.text.substr(eq + 1));
            }
        }
        ini.lines.push_back(std::move(line));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return ini;
}

IniFile readLines(const std::wstring& file) {
    std::string bytes;
    if (!readFile(file, bytes)) return IniFile();
    return parseLines(std::move(bytes));
}

// The lines of the file, parsed once for the same bytes.
std::shared_ptr<const IniFile> cachedLines(const std::wstring& file) {
    std::string bytes;
    if (!readFile(file, bytes)) return std::make_shared<const IniFile>();
    {
        std::lock_guard<std::mutex> guard(gLastParsed.lock);
        if (gLastParsed.ini && gLastParsed.bytes == bytes) return gLastParsed.ini;
    }
    auto ini = std::make_shared<const IniFile>(parseLines(bytes));
    std::lock_guard<std::mutex> guard(gLastParsed.lock);
    gLastParsed.bytes.swap(bytes);
    gLastParsed.ini = ini;
    return ini;
}

// Index of the first header of the section, or lines.size().
size_t findSection(const std::vector<Line>& lines, const std::wstring& section) {
    std::wstring wanted = trimSpace(section);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].header && equalsNoCase(lines[i].name, wanted)) return i;
    }
    return lines.size();
}

// Index of the key's line within the section starting at header, or npos.
size_t findKey(const std::vector<Line>& lines, size_t header, const std::wstring& key) {
    std::wstring wanted = trimSpace(key);
    for (size_t i = header + 1; i < lines.size() && !lines[i].header; ++i) {
        if (lines[i].hasPair && equalsNoCase(lines[i].name, wanted)) return i;
    }
    return std::wstring::npos;
}

std::wstring unquote(const std::wstring& value) {
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::wstring readProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               size_t bufferSize, size_t& length) {
    length = 0;
    if (bufferSize == 0) return std::wstring();
    const std::shared_ptr<const IniFile> ini = cachedLines(file);
    const std::vector<Line>& lines = ini->lines;
    size_t header = findSection(lines, section);
    if (header == lines.size()) return std::wstring();
    size_t at = findKey(lines, header, key);
    if (at == std::wstring::npos) return std::wstring();
    std::wstring value = unquote(lines[at].value);
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    length = value.size();
    return value;
}

std::vector<std::pair<std::wstring, std::wstring>> profileSectionPairs(const std::wstring& file,
                                                                       const std::wstring& section) {
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    const std::vector<Line> lines = readLines(file).lines;
    const size_t header = findSection(lines, section);
    for (size_t i = header + 1; i < lines.size() && !lines[i].header; ++i) {
        // A line without "=" has a name but no pair.
        if (!lines[i].hasPair || lines[i].text.find(L'=') == std::wstring::npos || lines[i].name.empty())
            continue;
        pairs.emplace_back(lines[i].name, unquote(lines[i].value));
    }
    return pairs;
}

std::vector<std::wstring> profileSectionNames(const std::wstring& file) {
    std::vector<std::wstring> names;
    const std::shared_ptr<const IniFile> ini = cachedLines(file);
    for (const Line& line : ini->lines) {
        if (line.header && !line.name.empty()) names.push_back(line.name);
    }
    return names;
}

bool writeProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value) {
    IniFile ini = readLines(file);
    std::vector<Line>& lines = ini.lines;
    if (!lines.empty() && lines.back().raw.empty()) lines.pop_back();
    Line entry;
    entry.raw = key + L"=" + value;
    size_t header = findSection(lines, section);
    if (header == lines.size()) {
        Line heading;
        heading.raw = L"[" + section + L"]";
        lines.push_back(heading);
        lines.push_back(entry);
    } else {
        size_t at = findKey(lines, header, key);
        if (at != std::wstring::npos) {
            lines[at] = entry;
        } else {
            size_t insert = header + 1;
            for (size_t i = header + 1; i < lines.size() && !lines[i].header; ++i) {
                if (!lines[i].text.empty()) insert = i + 1;
            }
            lines.insert(lines.begin() + static_cast<long>(insert), entry);
        }
    }
    std::wstring out;
    for (const Line& line : lines) out += line.raw + L"\n";
    std::ofstream f(toUtf8(file), std::ios::binary | std::ios::trunc);
    if (!f) return false;
    std::string encoded = (ini.byteOrderMark ? "\xEF\xBB\xBF" : "") + toUtf8(out);
    f.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    return static_cast<bool>(f);
}

}  // namespace os
