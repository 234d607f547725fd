// Settings stores: an INI file through the profile-string functions, INI
// text in memory, and the layered reader that combines them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Puts one interface over settings addressed by section and key, with one implementation that
// holds a file path and one that holds parsed sections in memory. LauncherSettings derives from
// both, and virtual inheritance leaves it a single SettingsStore base, so it converts to that
// interface without ambiguity. It sends probing, listing, writing and removal to the file half and
// has its own get.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Taking the array by reference fixes its length at compile time: a pointer or an array of
    // another size does not compile.
    virtual int32_t probe(unsigned char (&buffer)[4]) = 0;
    virtual std::wstring get(const std::wstring& section, const std::wstring& key) = 0;
    virtual std::vector<std::wstring> sectionNames() = 0;
    virtual int32_t set(const std::wstring& section, const std::wstring& key, const std::wstring& value) = 0;
    virtual int32_t remove() = 0;
};

class IniFileSettings : public virtual SettingsStore {
public:
    explicit IniFileSettings(std::wstring path) : path_(std::move(path)) {}
    int32_t probe(unsigned char (&buffer)[4]) override;
    std::wstring get(const std::wstring& section, const std::wstring& key) override;
    std::vector<std::wstring> sectionNames() override;
    int32_t set(const std::wstring& section, const std::wstring& key, const std::wstring& value) override;
    int32_t remove() override;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

class IniTextSettings : public virtual SettingsStore {
public:
    struct Section {
        std::wstring name;
        // A vector rather than a map, so pairs keep their order and a key may occur twice; lookup
        // then yields the first one.
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
    };

    IniTextSettings() = default;
    explicit IniTextSettings(const std::wstring& text) { parse(text); }
    void parse(const std::wstring& text);
    // The value of the first matching pair; false when there is none.
    bool lookup(const std::wstring& section, const std::wstring& key, std::wstring& value) const;

    int32_t probe(unsigned char (&buffer)[4]) override;
    std::wstring get(const std::wstring& section, const std::wstring& key) override;
    std::vector<std::wstring> sectionNames() override;
    int32_t set(const std::wstring& section, const std::wstring& key, const std::wstring& value) override;
    int32_t remove() override;
    // Refers to the object's own vector, so it must not be used after this object is gone.
    const std::vector<Section>& sections() const { return sections_; }

private:
    std::vector<Section> sections_;
};

// The file over an optional built-in layer, with the "+" section rule.
class LauncherSettings : public IniFileSettings, public IniTextSettings {
public:
    LauncherSettings(const std::wstring& path, const std::wstring& builtInText)
        : IniFileSettings(path), IniTextSettings(builtInText) {}
    std::wstring get(const std::wstring& section, const std::wstring& key) override;
    // Both bases override this method, so the class needs a final override to compile. The
    // qualified call is also needed: an unqualified one would call this method again without end.
    int32_t probe(unsigned char (&buffer)[4]) override { return IniFileSettings::probe(buffer); }
    // Sections that exist only in the built-in text are not added to this list.
    std::vector<std::wstring> sectionNames() override { return IniFileSettings::sectionNames(); }
    int32_t set(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
        return IniFileSettings::set(section, key, value);
    }
    int32_t remove() override { return IniFileSettings::remove(); }
};

// The built-in settings text of this build (none).
extern const wchar_t* const kBuiltInSettings;
