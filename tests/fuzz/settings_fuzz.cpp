// The settings read as a whole: a settings file beside an executable, with
// "+" sections, names in another letter case and sections of no interest,
// and a per-user settings file. Every value read agrees with a model of
// the layering: the section's own value, else the "+" section's after one
// blank; "JRE Path" from the per-user file when that exists, unless the
// application is a service; no "Main Class", no settings.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "os/os.h"
#include "settings/schema.h"
#include "text/strings.h"

namespace {

std::string folder;


struct Key {
    const wchar_t* section;
    const wchar_t* name;
};

// The keys the model follows, in the order of the input's fields.
const Key kKeys[] = {
    {L"Java Runtime Environment", L"Main Class"},
    {L"Java Runtime Environment", L"JRE Path"},
    {L"Java Runtime Environment", L"Virtual Machine Parameters"},
    {L"Java Runtime Environment", L"Library Path"},
    {L"Java Runtime Environment", L"System Path"},
    {L"Class Path", L"Class Path"},
    {L"Application", L"Cmd"},
    {L"Application", L"Pair Product"},
    {L"Application", L"Output File"},
    {L"Application", L"Application Type"},
};
constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// A value as it can stand in a file and read back as written: one line,
// no blanks or quotes at its ends, no surrogate.
std::wstring fileValue(const std::string& field) {
    std::wstring value = wideBytes(field);
    for (wchar_t& c : value) {
        const uint32_t v = static_cast<uint32_t>(c);
        if (v < 0x20 || (v >= 0xD800 && v < 0xE000)) c = L'x';
    }
    value = trimSpace(value);
    if (!value.empty() && (value[0] == L'"' || value[0] == L'\'')) value[0] = L'x';
    if (!value.empty() && (value.back() == L'"' || value.back() == L'\'')) value.back() = L'x';
    return value;
}

// A name in lower case (A to Z only).
std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring alphanumeric(const std::string& field, const wchar_t* fallback) {
    std::wstring text;
    for (unsigned char c : field)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) text += c;
    return text.empty() ? fallback : text.substr(0, 20);
}

void write(const std::string& path, const std::wstring& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = os::toUtf8(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = scratchFolder("vorn-fuzz-settings-");
    std::filesystem::create_directories(folder + "/app");
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    return 0;
}

// Fields: the layout bytes (one per key, then one for the per-user file),
// the product name and code, the lines of a section of no interest, the
// per-user "JRE Path", then one value per key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 5 + kKeyCount);
    auto layout = [&](size_t i) { return i < f[0].size() ? static_cast<unsigned char>(f[0][i]) : 0; };
    const std::wstring productName = alphanumeric(f[1], L"Tool"), productCode = alphanumeric(f[2], L"1234");
    std::wstring junk = wideBytes(f[3]);
    for (wchar_t& c : junk)
        if (c == L'[' || c == L'\r' || c == 0 || (c >= 0xD800 && c < 0xE000)) c = L'(';

    std::wstring own[kKeyCount], appended[kKeyCount];
    std::wstring text = L"[Other]\n" + junk + L"\n[Product Information]\nProduct Name=" + productName +
                        L"\nProduct Code=" + productCode + L"\n";
    for (const wchar_t* section : {L"Java Runtime Environment", L"Class Path", L"Application"}) {
        for (bool plus : {false, true}) {
            std::wstring lines;
            for (size_t i = 0; i < kKeyCount; ++i) {
                if (std::wstring(kKeys[i].section) != section) continue;
                const unsigned char bits = layout(i);
                std::wstring value = fileValue(f[5 + i]);
                if (std::wstring(kKeys[i].name) == L"Application Type") {
                    const wchar_t* const kinds[] = {L"service", L"Service", L"", nullptr};
                    if (const wchar_t* kind = kinds[bits >> 4 & 3]) value = kind;
                }
                if (!(bits & (plus ? 2 : 1))) continue;
                (plus ? appended[i] : own[i]) = value;
                const std::wstring name = bits & 4 ? lowered(kKeys[i].name) : std::wstring(kKeys[i].name);
                lines += name + L"=" + value + L"\n";
            }
            const std::wstring header = std::wstring(section) + (plus ? L"+" : L"");
            text += L"[" + (layout(kKeyCount) & 4 ? lowered(header) : header) + L"]\n" + lines;
        }
    }
    write(folder + "/app/tool.ini", text);

    const std::string perUserFolder = folder + "/config/" + os::toUtf8(productName) + "/" + os::toUtf8(productCode);
    const std::string perUserFile = perUserFolder + "/tool.ini";
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/config", ignored);
    const bool perUser = layout(kKeyCount) & 1;
    const std::wstring perUserJre = fileValue(f[4]);
    if (perUser) {
        std::filesystem::create_directories(perUserFolder);
        write(perUserFile, L"[Java Runtime Environment]\nJRE Path=" + perUserJre + L"\n");
    }

    // The model.
    auto model = [&](size_t i) { return !own[i].empty() ? own[i] : appended[i].empty() ? L"" : L" " + appended[i]; };
    Settings settings;
    const bool read = readSettings(os::fromUtf8(folder + "/app/tool"), settings);
    FUZZ_CHECK(read == !model(0).empty());
    if (!read) return 0;
    const bool service = model(9) == L"service";
    FUZZ_CHECK(settings.isService == service);
    FUZZ_CHECK(settings.productName == productName && settings.productCode == productCode);
    FUZZ_CHECK(settings.mainClass == model(0));
    FUZZ_CHECK(settings.jrePath == (perUser && !service ? perUserJre : model(1)));
    FUZZ_CHECK(settings.vmParameters == model(2));
    FUZZ_CHECK(settings.libraryPath == model(3));
    FUZZ_CHECK(settings.systemPath == model(4));
    FUZZ_CHECK(settings.classPath == model(5));
    FUZZ_CHECK(settings.extraArguments == model(6));
    FUZZ_CHECK(settings.pairProduct == model(7));
    FUZZ_CHECK(settings.outputFile == model(8));
    return 0;
}
