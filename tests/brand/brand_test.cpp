// The branding tool's portable parts: the resource directory, the version
// resource, icon files and the rebuilt executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "brand/brand.h"
#include "brand/icon_file.h"
#include "brand/jar_rewrite.h"
#include "brand/pe_image.h"
#include "brand/resource_tree.h"
#include "brand/signing.h"
#include "text/command_line.h"
#include "text/inflate.h"
#include "brand/version_resource.h"

using namespace brand;

namespace {

const uint32_t kSectionRva = 0x3000;

// A resource section read as if mapped at kSectionRva.
struct SectionMap : AddressMap {
    size_t size;
    explicit SectionMap(size_t s) : size(s) {}
    bool fileOffset(uint32_t rva, uint32_t length, size_t& offset) const override {
        if (rva < kSectionRva || uint64_t{rva - kSectionRva} + length > size) return false;
        offset = rva - kSectionRva;
        return true;
    }
};

Resource resource(ResourceKey type, ResourceKey name, uint16_t language, const std::string& data) {
    Resource r;
    r.type = type;
    r.name = name;
    r.language = language;
    r.codePage = 1252;
    r.data = data;
    return r;
}

bool readSection(const Bytes& section, std::vector<Resource>& out, std::string& error) {
    SectionMap map(section.size());
    return readResources(section, 0, section.size(), map, out, error);
}

std::string describe(const ResourceKey& k) {
    return k.isNumber ? std::to_string(k.number) : std::string(k.text.begin(), k.text.end());
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ResourceTree, WrittenSectionReadsBackInTheLoadersOrder) {
    const std::vector<Resource> written = {
        resource(ResourceKey::of(kTypeVersion), ResourceKey::of(1), 0x409, "version"),
        resource(ResourceKey::of(kTypeRawData), ResourceKey::named(u"VORN"), 0, "mark\0"),
        resource(ResourceKey::of(kTypeRawData), ResourceKey::named(u"Abc"), 0, "abc"),
        resource(ResourceKey::of(kTypeRawData), ResourceKey::of(7), 0x407, std::string(13, 'x')),
        resource(ResourceKey::of(kTypeRawData), ResourceKey::of(7), 0x409, ""),
        resource(ResourceKey::named(u"MYTYPE"), ResourceKey::of(2), 0, "t"),
        resource(ResourceKey::of(kTypeIcon), ResourceKey::of(300), 0x409, std::string(1000, '\x7f')),
    };
    const Bytes section = writeResources(written, kSectionRva);
    std::vector<Resource> read;
    std::string error;
    ASSERT_TRUE(readSection(section, read, error)) << error;
    // Named types first, then numbers ascending; within a type likewise.
    const std::vector<std::string> expected = {"MYTYPE/2/0", "3/300/1033", "10/ABC/0", "10/VORN/0",
                                               "10/7/1031",  "10/7/1033",  "16/1/1033"};
    std::vector<std::string> order;
    for (const Resource& r : read) order.push_back(describe(r.type) + "/" + describe(r.name) + "/" +
                                                   std::to_string(r.language));
    // Names compare by their upper-case form but keep their letters.
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string upper = order[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, expected[i]);
    }
    for (const Resource& r : read) {
        auto same = [&](const Resource& w) {
            return w.type == r.type && w.name == r.name && w.language == r.language;
        };
        auto match = std::find_if(written.begin(), written.end(), same);
        ASSERT_NE(match, written.end());
        EXPECT_EQ(r.data, match->data);
        EXPECT_EQ(r.codePage, 1252u);
    }
}

TEST(ResourceTree, DamagedDirectoriesAreRefused) {
    const Bytes good = writeResources({resource(ResourceKey::of(3), ResourceKey::of(1), 0, "abcd")}, kSectionRva);
    struct Case {
        const char* label;
        Bytes section;
    };
    Bytes manyEntries = good;
    put16(manyEntries, 14, 0xFFFF);  // more root entries than the section holds
    Bytes deeper = good;
    // The language level's entry points at a directory (the root) again.
    uint32_t typeDirectory = 0, nameDirectory = 0;
    read32(good, 20, typeDirectory);
    read32(good, (typeDirectory & 0x7FFFFFFF) + 20, nameDirectory);
    put32(deeper, (nameDirectory & 0x7FFFFFFF) + 20, 0x80000000u);
    Bytes dataOutside = good;
    uint32_t entry = 0;
    read32(good, (nameDirectory & 0x7FFFFFFF) + 20, entry);
    put32(dataOutside, entry + 4, 0x7FFFFFFF);  // size beyond the section
    Bytes nameOutside = good;
    put32(nameOutside, 16, 0x80000000u | 0xFFFFF);  // a named type whose name is outside
    const Case cases[] = {
        {"empty", Bytes()},
        {"header cut short", good.substr(0, 10)},
        {"more entries than fit", manyEntries},
        {"a directory below the languages", deeper},
        {"data beyond the section", dataOutside},
        {"a name beyond the section", nameOutside},
    };
    for (const Case& c : cases) {
        std::vector<Resource> out;
        std::string error;
        EXPECT_FALSE(readSection(c.section, out, error)) << c.label;
        EXPECT_NE(error.find("damaged resource directory"), std::string::npos) << c.label << ": " << error;
    }
}

TEST(ResourceTree, DirectoriesSharedManyTimesOverStopAtTheBound) {
    // A root whose 2000 entries all point at itself: bounded, not 2000^3 steps.
    Bytes section(16 + 2000 * 8, '\0');
    put16(section, 14, 2000);
    for (size_t i = 0; i < 2000; ++i) {
        put32(section, 16 + i * 8, static_cast<uint32_t>(i));
        put32(section, 16 + i * 8 + 4, 0x80000000u);
    }
    std::vector<Resource> out;
    std::string error;
    EXPECT_FALSE(readSection(section, out, error));
}

TEST(VersionResource, FourPartVersions) {
    struct Case {
        const wchar_t* text;
        bool ok;
        uint16_t parts[4];
    };
    const Case cases[] = {
        {L"1.2.3.4", true, {1, 2, 3, 4}},
        {L"0.0.0.0", true, {0, 0, 0, 0}},
        {L"65535.65535.65535.65535", true, {65535, 65535, 65535, 65535}},
        {L"01.2.3.4", true, {1, 2, 3, 4}},
        {L"1.2.3", false, {}},
        {L"1.2.3.4.5", false, {}},
        {L"1.2.3.65536", false, {}},
        {L"1..3.4", false, {}},
        {L"1.2.3.4 ", false, {}},
        {L"a.b.c.d", false, {}},
        {L"-1.2.3.4", false, {}},
        {L"", false, {}},
        {L"99999999999.1.1.1", false, {}},
    };
    for (const Case& c : cases) {
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(parseFourPartVersion(c.text, parts), c.ok) << std::wstring(c.text).size();
        if (c.ok) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i], c.parts[i]);
        }
    }
}

TEST(VersionResource, StringsAndNumbersChangeAndTheRestStays) {
    VersionBlock root;
    root.key = u"VS_VERSION_INFO";
    root.value = Bytes(52, '\0');
    put32(root.value, 0, 0xFEEF04BD);
    put32(root.value, 24, 0x3F);  // flags mask: kept
    setVersionString(root, u"ProductName", u"Vorn");
    setVersionString(root, u"FileDescription", u"odd length");
    VersionBlock var;
    var.key = u"VarFileInfo";
    var.isText = true;
    VersionBlock translation;
    translation.key = u"Translation";
    translation.value = "\x09\x04\xb0\x04";
    var.children.push_back(translation);
    root.children.push_back(var);

    VersionBlock read;
    std::string error;
    ASSERT_TRUE(readVersionResource(writeVersionResource(root), read, error)) << error;
    std::u16string value;
    ASSERT_TRUE(versionString(read, u"FileDescription", value));
    EXPECT_EQ(value, u"odd length");

    const uint16_t parts[4] = {1, 2, 3, 4};
    ASSERT_TRUE(setFixedVersion(read, parts));
    setVersionString(read, u"ProductName", u"My \u00c4pp");
    setVersionString(read, u"CompanyName", u"Me");
    VersionBlock again;
    ASSERT_TRUE(readVersionResource(writeVersionResource(read), again, error)) << error;
    ASSERT_TRUE(versionString(again, u"ProductName", value));
    EXPECT_EQ(value, u"My \u00c4pp");
    ASSERT_TRUE(versionString(again, u"CompanyName", value));
    EXPECT_EQ(value, u"Me");
    uint32_t high = 0, low = 0, mask = 0;
    read32(again.value, 8, high);
    read32(again.value, 12, low);
    read32(again.value, 24, mask);
    EXPECT_EQ(high, 0x00010002u);
    EXPECT_EQ(low, 0x00030004u);
    EXPECT_EQ(mask, 0x3Fu);
    ASSERT_EQ(again.children.size(), 2u);
    EXPECT_EQ(again.children[1].key, u"VarFileInfo");
    EXPECT_EQ(again.children[1].children.at(0).value, Bytes("\x09\x04\xb0\x04", 4));
}

TEST(VersionResource, DamagedResourcesAreRefused) {
    VersionBlock root;
    root.key = u"VS_VERSION_INFO";
    const Bytes good = writeVersionResource(root);
    Bytes longer = good;
    put16(longer, 0, 0x7FFF);
    Bytes otherKey = good;
    put16(otherKey, 6, 'X');
    for (const Bytes& bad : {Bytes(), good.substr(0, 5), longer, otherKey, good.substr(0, good.size() - 4)}) {
        VersionBlock out;
        std::string error;
        EXPECT_FALSE(readVersionResource(bad, out, error)) << bad.size();
    }
}

namespace {
Bytes iconFile(const std::vector<Bytes>& images) {
    Bytes file;
    append16(file, 0);
    append16(file, 1);
    append16(file, static_cast<uint16_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const Bytes& image : images) {
        file += std::string("\x20\x20\x00\x00", 4);
        append16(file, 1);
        append16(file, 32);
        append32(file, static_cast<uint32_t>(image.size()));
        append32(file, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const Bytes& image : images) file += image;
    return file;
}

Bytes bitmapImage() {
    Bytes image;
    append32(image, 40);
    image.append(40 - 4 + 16, '\x01');
    return image;
}
}  // namespace

TEST(IconFile, ImagesAndTheirGroup) {
    const Bytes png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(readIconFile(iconFile({bitmapImage(), png}), images, error)) << error;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].data, png);
    const Bytes group = iconGroup(images, 5);
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    uint16_t count = 0, secondId = 0;
    uint32_t secondSize = 0;
    read16(group, 4, count);
    read32(group, 6 + 14 + 8, secondSize);
    read16(group, 6 + 14 + 12, secondId);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(secondSize, png.size());
    EXPECT_EQ(secondId, 6);
}

TEST(IconFile, DamagedFilesAreRefused) {
    Bytes outside = iconFile({bitmapImage()});
    put32(outside, 6 + 12, 0xFFFFFF);
    Bytes cursor = iconFile({bitmapImage()});
    put16(cursor, 2, 2);
    // Every entry of the list names the one picture: each is inside the
    // file, their copies together are not.
    const Bytes png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4096, 'p');
    auto sharing = [&](uint16_t count) {
        Bytes file;
        append16(file, 0);
        append16(file, 1);
        append16(file, count);
        for (uint16_t i = 0; i < count; ++i) {
            file += std::string("\x20\x20\x00\x00", 4);
            append16(file, 1);
            append16(file, 32);
            append32(file, static_cast<uint32_t>(png.size()));
            append32(file, static_cast<uint32_t>(6 + 16u * count));
        }
        return file + png;
    };
    const Bytes cases[] = {
        Bytes(),
        Bytes("\0\0\1\0", 4),                       // no count
        iconFile({}),                               // no images
        iconFile({bitmapImage()}).substr(0, 20),    // list cut short
        outside,                                    // image outside the file
        cursor,                                     // a cursor file
        iconFile({Bytes("GIF89a and so on", 16)}),  // neither bitmap nor PNG
        sharing(2),                                 // two entries, one picture
        sharing(200),
        sharing(257),                               // more images than an icon holds
        sharing(65535),
    };
    for (const Bytes& c : cases) {
        std::vector<IconImage> images;
        std::string error;
        EXPECT_FALSE(readIconFile(c, images, error)) << c.size();
        EXPECT_FALSE(error.empty());
    }
    std::vector<IconImage> images;
    std::string error;
    EXPECT_TRUE(readIconFile(sharing(1), images, error)) << error;
}

TEST(CommandLine, ArgumentsQuotedAsTheCRuntimeSplitsThem) {
    struct Case {
        const wchar_t* argument;
        const wchar_t* quoted;
    };
    const Case cases[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"C:\\no\\spaces", L"C:\\no\\spaces"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.argument), c.quoted);
}

namespace {
// The launchers as built: VORN_BRAND_LAUNCHERS names the files (x64 and x86),
// separated by ";".
std::vector<std::string> builtLaunchers() {
    std::vector<std::string> paths;
    const char* list = std::getenv("VORN_BRAND_LAUNCHERS");
    std::stringstream names(list ? list : "");
    std::string path;
    while (std::getline(names, path, ';')) {
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}
}  // namespace

TEST(BuiltLauncher, BrandedCopyKeepsItsLayoutAndEveryResource) {
    const std::vector<std::string> launchers = builtLaunchers();
    if (launchers.empty()) GTEST_SKIP() << "VORN_BRAND_LAUNCHERS names no built launcher";
    for (const std::string& path : launchers) {
        SCOPED_TRACE(path);
        const Bytes launcher = readAll(path);
        ASSERT_FALSE(launcher.empty());
        PeImage before;
        std::string error;
        ASSERT_TRUE(before.parse(launcher, error)) << error;
        std::vector<Resource> original;
        ASSERT_TRUE(before.readResources(original, error)) << error;

        BrandRequest request;
        request.outputName = L"MyApp.exe";
        request.hasIcon = true;
        // A large icon makes the resources grow by more than a page.
        request.icon = iconFile({bitmapImage(), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(70000, 'p')});
        request.version = L"2.3.4.5";
        request.productName = L"My App";
        request.console = true;
        request.hasTimeStamp = true;
        request.timeStamp = 1700000000;
        Bytes branded;
        ASSERT_TRUE(brandLauncher(launcher, request, branded, error)) << error;

        PeImage after;
        ASSERT_TRUE(after.parse(branded, error)) << error;
        EXPECT_EQ(after.subsystem(), kSubsystemConsole);
        EXPECT_EQ(after.timeStamp(), 1700000000u);
        EXPECT_EQ(after.machine(), before.machine());
        std::vector<Resource> resources;
        ASSERT_TRUE(after.readResources(resources, error)) << error;
        // Every resource but the icons and the version is as it was.
        for (const Resource& r : original) {
            if (r.type == ResourceKey::of(kTypeIcon) || r.type == ResourceKey::of(kTypeIconGroup) ||
                r.type == ResourceKey::of(kTypeVersion))
                continue;
            auto same = [&](const Resource& b) {
                return b.type == r.type && b.name == r.name && b.language == r.language && b.data == r.data;
            };
            EXPECT_NE(std::find_if(resources.begin(), resources.end(), same), resources.end())
                << describe(r.type) << "/" << describe(r.name);
        }
        size_t icons = 0;
        for (const Resource& r : resources) icons += r.type == ResourceKey::of(kTypeIcon) ? 1 : 0;
        EXPECT_EQ(icons, 2u);
        // The checksum field holds the sum of the file, computed again here.
        Bytes copy = branded;
        const size_t field = checksumField(copy);
        ASSERT_NE(field, 0u);
        uint32_t stored = 0;
        read32(copy, field, stored);
        put32(copy, field, 0);
        updateChecksum(copy);
        uint32_t recomputed = 0;
        read32(copy, field, recomputed);
        EXPECT_EQ(stored, recomputed);
        EXPECT_NE(stored, 0u);
        // The same request gives the same bytes.
        Bytes twice;
        ASSERT_TRUE(brandLauncher(launcher, request, twice, error));
        EXPECT_TRUE(twice == branded);
        // A branded copy is a launcher again: it can be branded once more.
        request.hasIcon = false;
        Bytes rebranded;
        EXPECT_TRUE(brandLauncher(branded, request, rebranded, error)) << error;
    }
}

// ---- jars with libraries to sign, and the signing options --------------

namespace {

struct TestEntry {
    std::string name, content;
    uint16_t method = 0;  // 0 stored, 8 deflated (as stored blocks)
    bool descriptor = false;
    uint16_t time = 0x6a2f, date = 0x5856;
};

std::string deflateStored(const std::string& content) {
    std::string out;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(content.size() - at, 0xFFFF);
        out.push_back(at + n == content.size() ? '\x01' : '\x00');
        append16(out, static_cast<uint16_t>(n));
        append16(out, static_cast<uint16_t>(~n & 0xFFFF));
        out.append(content, at, n);
        at += n;
    } while (at < content.size());
    return out;
}

// A zip archive as the writers of jar tools lay it out.
Bytes zipOf(const std::vector<TestEntry>& entries, const std::string& comment = "") {
    Bytes out, central;
    for (const TestEntry& e : entries) {
        const std::string packed = e.method == 8 ? deflateStored(e.content) : e.content;
        const uint32_t crc = crc32(e.content);
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint16_t flags = e.descriptor ? 0x0008 : 0;
        append32(out, 0x04034b50);
        append16(out, 20);
        append16(out, flags);
        append16(out, e.method);
        append16(out, e.time);
        append16(out, e.date);
        append32(out, e.descriptor ? 0 : crc);
        append32(out, e.descriptor ? 0 : static_cast<uint32_t>(packed.size()));
        append32(out, e.descriptor ? 0 : static_cast<uint32_t>(e.content.size()));
        append16(out, static_cast<uint16_t>(e.name.size()));
        append16(out, 4);
        out += e.name + std::string("\xfe\xca\0\0", 4);  // an extra field, as jar tools write one
        out += packed;
        if (e.descriptor) {
            append32(out, 0x08074b50);
            append32(out, crc);
            append32(out, static_cast<uint32_t>(packed.size()));
            append32(out, static_cast<uint32_t>(e.content.size()));
        }
        append32(central, 0x02014b50);
        append16(central, 20);
        append16(central, 20);
        append16(central, flags);
        append16(central, e.method);
        append16(central, e.time);
        append16(central, e.date);
        append32(central, crc);
        append32(central, static_cast<uint32_t>(packed.size()));
        append32(central, static_cast<uint32_t>(e.content.size()));
        append16(central, static_cast<uint16_t>(e.name.size()));
        append16(central, 0);
        append16(central, 3);
        append16(central, 0);
        append16(central, 0);
        append32(central, 0);
        append32(central, offset);
        central += e.name + "c-" + e.name.substr(0, 1);
    }
    const uint32_t directory = static_cast<uint32_t>(out.size());
    out += central;
    append32(out, 0x06054b50);
    append32(out, 0);
    append16(out, static_cast<uint16_t>(entries.size()));
    append16(out, static_cast<uint16_t>(entries.size()));
    append32(out, static_cast<uint32_t>(central.size()));
    append32(out, directory);
    append16(out, static_cast<uint16_t>(comment.size()));
    out += comment;
    return out;
}

// The bytes of entry i's record in the file (local header to the next).
std::string record(const Bytes& data, const ZipArchive& zip, size_t i) {
    const size_t end = i + 1 < zip.entries.size() ? zip.entries[i + 1].local : zip.directory;
    return data.substr(zip.entries[i].local, end - zip.entries[i].local);
}

}  // namespace

TEST(JarRewrite, ReplacedLibraryKeepsItsPlaceNameTimeAndMethodAndEveryOtherRecordItsBytes) {
    const std::string library = "MZ" + std::string(70000, 'L');  // more than one stored block
    for (uint16_t method : {uint16_t{0}, uint16_t{8}}) {
        for (bool descriptor : {false, true}) {
            SCOPED_TRACE("method " + std::to_string(method) + (descriptor ? ", descriptor" : ""));
            std::vector<TestEntry> entries = {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", 8, false},
                                              {"native/helper.dll", library, method, descriptor},
                                              {"com/App.class", std::string(300, 'c'), 0, true},
                                              {"last.txt", "last", 8, false}};
            entries[1].time = 0x1234;
            entries[1].date = 0x4321;
            const Bytes jar = zipOf(entries, "a comment");
            ZipArchive zip;
            std::string error;
            ASSERT_TRUE(readZip(jar, zip, error)) << error;
            ASSERT_EQ(zip.entries.size(), 4u);
            Bytes content;
            ASSERT_TRUE(zipEntryContent(jar, zip.entries[1], 1 << 20, content, error)) << error;
            EXPECT_TRUE(content == library);
            const std::string signedLibrary = library + std::string(5000, 'S');
            Bytes output;
            ASSERT_TRUE(rewriteZip(jar, zip, {{1, signedLibrary}}, output, error)) << error;
            ZipArchive again;
            ASSERT_TRUE(readZip(output, again, error)) << error;
            ASSERT_EQ(again.entries.size(), 4u);
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(again.entries[i].name, entries[i].name);
                EXPECT_EQ(again.entries[i].method, entries[i].method);
                if (i != 1) {
                    EXPECT_TRUE(record(output, again, i) == record(jar, zip, i)) << entries[i].name;
                    EXPECT_EQ(output.substr(again.entries[i].central, again.entries[i].centralSize).substr(46),
                              jar.substr(zip.entries[i].central, zip.entries[i].centralSize).substr(46));
                }
                Bytes read;
                ASSERT_TRUE(zipEntryContent(output, again.entries[i], 1 << 20, read, error)) << error;
                EXPECT_TRUE(read == (i == 1 ? signedLibrary : entries[i].content)) << entries[i].name;
            }
            // The replaced entry: its times kept, its sizes in its own header.
            uint16_t time = 0, date = 0, flags = 0;
            uint32_t size = 0;
            read16(output, again.entries[1].local + 10, time);
            read16(output, again.entries[1].local + 12, date);
            read16(output, again.entries[1].local + 6, flags);
            read32(output, again.entries[1].local + 22, size);
            EXPECT_EQ(time, 0x1234);
            EXPECT_EQ(date, 0x4321);
            EXPECT_EQ(flags & 0x0008, 0);
            EXPECT_EQ(size, signedLibrary.size());
            EXPECT_EQ(output.substr(output.size() - 9), "a comment");
            // Nothing replaced: the same bytes.
            Bytes same;
            ASSERT_TRUE(rewriteZip(jar, zip, {}, same, error));
            EXPECT_TRUE(same == jar);
        }
    }
}

TEST(JarRewrite, SignedJarsAreKnownByTheirSignatureFile) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"META-INF/RELEASE.SF", true},  {"meta-inf/release.sf", true}, {"META-INF/A.SF", true},
        {"META-INF/sub/A.SF", false},   {"RELEASE.SF", false},         {"META-INF/RELEASE.RSA", false},
        {"META-INF/MANIFEST.MF", false}, {"META-INF/.SF", false},
    };
    for (const auto& c : cases) {
        const Bytes jar = zipOf({{"a.dll", "MZ", 0}, {c.first, "x", 0}});
        ZipArchive zip;
        std::string error;
        ASSERT_TRUE(readZip(jar, zip, error)) << error;
        EXPECT_EQ(isSignedJar(zip), c.second) << c.first;
    }
}

TEST(JarRewrite, DamagedArchivesAreRefusedWithTheirReason) {
    const Bytes good = zipOf({{"a.dll", "MZ library", 0}, {"b.txt", "text", 8}});
    const size_t end = good.size() - 22;
    const size_t central = end - (46 + 5 + 3) - (46 + 5 + 3);
    struct Case {
        const char* label;
        Bytes data;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"no end record", good.substr(0, good.size() - 3), "no end record"});
    Bytes zip64 = good;
    put16(zip64, end + 10, 0xFFFF);
    put16(zip64, end + 8, 0xFFFF);
    cases.push_back({"64-bit count", zip64, "64-bit"});
    Bytes moved = "prefix" + good;
    cases.push_back({"data in front", moved, "data in front"});
    Bytes renamed = good;
    renamed[30] = 'x';  // the first local name
    cases.push_back({"local name differs", renamed, "differs"});
    Bytes overlap = good;
    put32(overlap, central + 46 + 5 + 3 + 42, 10);  // the second entry's local offset inside the first
    cases.push_back({"overlap", overlap, "damaged zip entry b.txt"});
    Bytes big = good;
    put32(big, central + 20, 1000);  // the first entry's compressed size past the directory
    cases.push_back({"runs into the directory", big, "runs into the directory"});
    for (const Case& c : cases) {
        ZipArchive zip;
        std::string error;
        EXPECT_FALSE(readZip(c.data, zip, error)) << c.label;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
    }
    // A wrong check sum shows when the content is read.
    Bytes crc = good;
    put32(crc, central + 16, 0x12345678);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(readZip(crc, zip, error)) << error;
    Bytes content;
    EXPECT_FALSE(zipEntryContent(crc, zip.entries[0], 1 << 20, content, error));
    EXPECT_NE(error.find("check sum"), std::string::npos) << error;
    EXPECT_FALSE(zipEntryContent(good, zip.entries[0], 3, content, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(SigningOptions, CombinationsThatCannotWorkAreRefused) {
    struct Case {
        std::vector<std::wstring> args;
        const char* error;  // nullptr: accepted
    };
    const std::vector<std::wstring> token = {L"--pkcs11-module", L"/m.so", L"--key", L"pkcs11:object=k",
                                             L"--certificate", L"c.pem"};
    auto with = [&](std::vector<std::wstring> more) {
        std::vector<std::wstring> all = token;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<Case> cases = {
        {with({L"--pin-file", L"p"}), nullptr},
        {with({L"--pin-variable", L"PIN", L"--timestamp", L"http://127.0.0.1:1/"}), nullptr},
        {with({}), "the PIN from either --pin-file or --pin-variable"},
        {with({L"--pin-file", L"p", L"--pin-variable", L"PIN"}), "either --pin-file or --pin-variable"},
        {with({L"--pin", L"1234"}), "--pin is not taken"},
        {{L"--pkcs11-module", L"/m.so", L"--key", L"k", L"--certificate", L"c", L"--pin-file", L"p"},
         "--key takes a PKCS#11 URI"},
        {{L"--pkcs11-module", L"/m.so", L"--pin-file", L"p"}, "needs --key and --certificate"},
        {{L"--pin-file", L"p"}, "go with --pkcs11-module"},
        {with({L"--pin-file", L"p", L"--sign", L"a.p12", L"--password-file", L"pw"}), "choose one way"},
        {{L"--sign", L"a.p12"}, "--sign and --password-file go together"},
        {{L"--timestamp", L"http://127.0.0.1:1/"}, "go with a way of signing"},
        {{L"--sign-folder", L"app"}, "go with a way of signing"},
        {with({L"--pin-file", L"p", L"--timestamp", L"ftp://x/"}), "http:// or https://"},
        {{L"--sign-command", L"tool --in file"}, "must name the file to sign with {file}"},
        {{L"--sign-command", L"\"/opt/a b/tool\" --in={file}"}, nullptr},
        {{L"--sign-command", L"tool {file} --ts {timestamp}"}, "{timestamp} in --sign-command needs --timestamp"},
        {{L"--sign-command", L"tool {file} --ts {timestamp}", L"--timestamp", L"https://ts.example/"}, nullptr},
        {with({L"--pin-file", L"p", L"--skip-signed-jars"}), "go with --sign-folder"},
        {with({L"--pin-file", L"p", L"--sign-folder", L"app", L"--allow-unsigned", L"x.dll"}), nullptr},
        {with({L"--pin-file"}), "--pin-file needs a value"},
    };
    for (const Case& c : cases) {
        SigningOptions options;
        std::string error;
        bool ok = true;
        for (size_t i = 0; ok && i < c.args.size(); ++i) {
            const OptionTaken taken = takeSigningOption(c.args, i, options, error);
            ok = taken == OptionTaken::Yes;
        }
        if (ok) ok = checkSigningOptions(options, error);
        std::string label;
        for (const std::wstring& a : c.args) label += std::string(a.begin(), a.end()) + " ";
        if (!c.error) {
            EXPECT_TRUE(ok) << label << ": " << error;
        } else {
            EXPECT_FALSE(ok) << label;
            EXPECT_NE(error.find(c.error), std::string::npos) << label << ": " << error;
        }
    }
    std::vector<std::wstring> words;
    std::string error;
    ASSERT_TRUE(splitSignCommand(L"\"/opt/sign tools/sign\" --in {file} --out={file}", words, error));
    EXPECT_EQ(words, (std::vector<std::wstring>{L"/opt/sign tools/sign", L"--in", L"{file}", L"--out={file}"}));
}

namespace {
// The section table of an executable: (offset of the entry, raw pointer, raw size).
struct SectionEntry {
    size_t at;
    std::string name;
    uint32_t rawSize, rawPointer;
};

std::vector<SectionEntry> sectionTable(const Bytes& file) {
    uint32_t pe = 0;
    uint16_t count = 0, optionalSize = 0;
    read32(file, 0x3C, pe);
    read16(file, pe + 6, count);
    read16(file, pe + 20, optionalSize);
    std::vector<SectionEntry> table;
    for (uint16_t i = 0; i < count; ++i) {
        SectionEntry e;
        e.at = pe + 24 + optionalSize + i * 40u;
        e.name = file.substr(e.at, 8).c_str();
        read32(file, e.at + 16, e.rawSize);
        read32(file, e.at + 20, e.rawPointer);
        table.push_back(e);
    }
    return table;
}
}  // namespace

// Launchers damaged in their layout: each is refused with its reason, and
// nothing in the reading or the rebuilding looks outside the file.
TEST(BuiltLauncher, DamagedLayoutsAreRefusedWithTheirReason) {
    const std::vector<std::string> launchers = builtLaunchers();
    if (launchers.empty()) GTEST_SKIP() << "VORN_BRAND_LAUNCHERS names no built launcher";
    for (const std::string& path : launchers) {
        SCOPED_TRACE(path);
        const Bytes launcher = readAll(path);
        const std::vector<SectionEntry> table = sectionTable(launcher);
        ASSERT_GE(table.size(), 2u);
        const SectionEntry& last = table.back();
        const auto resources = std::find_if(table.begin(), table.end(), [](const SectionEntry& e) {
            return e.name == ".rsrc";
        });
        ASSERT_NE(resources, table.end());
        ASSERT_GT(resources - table.begin(), 0);
        const SectionEntry& before = *(resources - 1);
        uint32_t pe = 0;
        read32(launcher, 0x3C, pe);

        struct Case {
            const char* label;
            Bytes file;
            const char* reason;
        };
        std::vector<Case> cases;
        Bytes pastTheEnd = launcher;  // a section without data that points past the end
        put32(pastTheEnd, last.at + 16, 0);
        put32(pastTheEnd, last.at + 20, 0xE0000);
        cases.push_back({"a section past the end", pastTheEnd, "beyond the end of the file"});
        Bytes alignment = launcher;  // a file alignment that would make the resources 2 GiB
        put32(alignment, pe + 24 + 36, 0x80000000u);
        cases.push_back({"a huge file alignment", alignment, "damaged alignment"});
        Bytes oddAlignment = launcher;
        put32(oddAlignment, pe + 24 + 36, 0x300);
        cases.push_back({"an alignment no power of two", oddAlignment, "damaged alignment"});
        Bytes overlapping = launcher;  // the section before the resources reaches into them
        put32(overlapping, before.at + 16, resources->rawPointer - before.rawPointer + 512);
        cases.push_back({"a section reaching into the resources", overlapping, "overlaps the resources"});
        Bytes cut = launcher.substr(0, resources->rawPointer + 16);
        cases.push_back({"cut within the resources", cut, "beyond the end of the file"});

        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            BrandRequest request;
            request.outputName = L"MyApp.exe";
            Bytes output;
            std::string error;
            EXPECT_FALSE(brandLauncher(c.file, request, output, error));
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}
