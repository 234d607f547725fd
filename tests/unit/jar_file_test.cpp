// The jar reader used before the VM starts: raw deflate data, archives made
// by another writer (jar_fixtures.py), archives behind other data, damaged
// ones, and the manifest's main attributes.
#include "text/inflate.h"
#include "vm/jar_file.h"

#include <gtest/gtest.h>

#include "jar_fixtures.h"
#include "unit_files.h"

namespace {

// The text of notes.txt in the fixtures (jar_fixtures.py makes the same).
std::string notesText() {
    const std::string words = "splash image manifest jar entry";
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + ": " + words.substr(i % 7) + "\n";
    return text;
}

std::string inflated(const std::string& data, size_t maxSize, bool& ok) {
    std::string out;
    ok = inflateRaw(reinterpret_cast<const unsigned char*>(data.data()), data.size(), maxSize, out);
    return out;
}

// Made with Python's zlib (raw deflate, window bits -15).
const std::string kFixed("\x4b\x4c\x4a\x4e\x44\x45\xba\x15\x95\x55\x30\x0c\x00", 13);
const std::string kDynamic(
        "\x8d\xd4\xbd\x11\xc2\x30\x0c\x86\xe1\x9e\x29\x34\x82\x25\xf9\x7f\x1b\x17\x0e\x98\x73\x7c\x5c\x92"
        "\x86\xed\x81\x05\xd0\xd7\xbf\x85\xee\x39\x49\x73\xac\x4e\xae\xd2\xf9\x9a\xed\x7c\xd0\xd8\xdb\xbd"
        "\xd3\xde\xd6\xd8\xfa\x79\xd1\xb3\x1d\xd4\xd7\x75\xbc\x6f\xf3\xd7\x71\x25\x24\x93\x4a\x40\xa5\x95"
        "\xec\xc8\x7f\x27\xb3\x9a\x50\xc9\x4a\x62\x25\xa3\x48\x20\x41\xc6\x08\x0a\x44\xc0\x0e\x31\x60\x06"
        "\x10\x58\x6c\x05\x56\x93\x81\x3d\xba\x0a\x01\x83\xe0\x88\x49\x24\x48\x22\x23\x12\xc5\x96\x10\x67"
        "\x4a\x08\x83\x12\x22\xe0\x55\x28\x24\x21\x1e\x91\x90\x00\x48\x48\x04\x24\x92\x2d\x91\x51\x89\x82"
        "\x49\xa8\xc3\x1e\x04\x23\x12\x2a\x80\x84\xaa\x2d\xa1\xde\x94\xd0\x00\x4a\x68\x04\x25\x12\x26\x91"
        "\x21\x89\xf2\x5f\xe2\x03",
    174);
// A fixed block, an empty stored block (a full flush), then a final block.
const std::string kBlocks(
    "\x4a\xcb\x2c\x2a\x2e\x51\x48\xca\xc9\x4f\xce\xd6\x51\x00\x00\x00\x00\xff\xff\x2b\x4e\x4d\xce\xcf\x4b\x51"
    "\x48\xca\xc9\x4f\xce\x06\x00",
    33);
const std::string kStored("\x01\x0d\x00\xf2\xff" "hello, stored", 18);

TEST(Inflate, DecodesEveryKindOfBlock) {
    struct Case {
        const char* what;
        std::string data;
        std::string expected;
    };
    const Case cases[] = {
        {"stored", kStored, "hello, stored"},
        {"fixed codes with repeats", kFixed, "abcabcabcabcabcabc-xyz-xyz-xyz"},
        {"dynamic codes", kDynamic, notesText()},
        {"several blocks", kBlocks, "first block, second block"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(inflated(c.data, 1u << 20, ok), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(Inflate, RefusesDamagedOrOversizedData) {
    std::string wrongComplement = kStored;
    wrongComplement[3] = '\x00';
    struct Case {
        const char* what;
        std::string data;
        size_t maxSize;
    };
    const Case cases[] = {
        {"empty", "", 100},
        {"cut short (dynamic)", kDynamic.substr(0, 90), 1u << 20},
        {"cut short (fixed, no end code)", kFixed.substr(0, 10), 100},
        {"cut short (stored)", kStored.substr(0, 10), 100},
        {"block type 3", "\x07", 100},
        {"stored length without its complement", wrongComplement, 100},
        // A fixed block whose first code copies from before the start.
        {"distance before the start", std::string("\x03\x02", 2), 100},
        {"larger than allowed", kDynamic, notesText().size() - 1},
        {"stored, larger than allowed", kStored, 5},
        {"not final: the data ends after the block", kBlocks.substr(0, 19), 100},
    };
    for (const Case& c : cases) {
        bool ok = true;
        inflated(c.data, c.maxSize, ok);
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST(JarEntry, ReadsStoredAndDeflatedEntriesAlsoBehindOtherData) {
    unit::ScratchFolder folder;
    // An executable with the jar appended keeps the archive's own offsets:
    // they count from the archive's start, not the file's.
    const std::string prefix(3000, 'M');
    std::string commented = jar_fixtures::kJar;
    commented[commented.size() - 2] = 7;  // the end record's comment length
    commented += "comment";
    // A signed executable with an embedded jar: the signature follows the
    // archive, and may hold the bytes of an end record of its own.
    std::string signature(1500, '\x30');
    signature.replace(700, 4, "PK\x05\x06");
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"plain", jar_fixtures::kJar},
        {"64-bit records", jar_fixtures::kJar64},
        {"behind an executable", prefix + jar_fixtures::kJar},
        {"64-bit records behind an executable", prefix + jar_fixtures::kJar64},
        {"with an archive comment", commented},
        {"behind an executable, a signature after it", prefix + jar_fixtures::kJar + signature},
        {"64-bit records, a signature after them", prefix + jar_fixtures::kJar64 + signature},
        {"with a comment, data after it", commented + signature},
        {"plain, padded", jar_fixtures::kJar + std::string(7, '\0')},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring jar = folder.write(L"app" + std::to_wstring(n++) + L".jar", c.file);
        std::string bytes;
        EXPECT_TRUE(readJarEntry(jar, "images/splash.png", 1u << 20, bytes)) << c.what;
        EXPECT_EQ(bytes, jar_fixtures::kImage) << c.what;
        EXPECT_TRUE(readJarEntry(jar, "notes.txt", 1u << 20, bytes)) << c.what;
        EXPECT_EQ(bytes, notesText()) << c.what;
        EXPECT_TRUE(readJarEntry(jar, "META-INF/MANIFEST.MF", 1u << 20, bytes)) << c.what;
        EXPECT_EQ(manifestAttribute(bytes, "SplashScreen-Image"), "images/splash.png") << c.what;
    }
}

// The file with the byte at `at` changed.
std::string breakAt(std::string file, size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x55);
    return file;
}

TEST(JarEntry, MissingDamagedOrOversizedEntriesAreNotRead) {
    unit::ScratchFolder folder;
    const std::string& jar = jar_fixtures::kJar;
    // One byte of notes.txt's compressed data changed: the decoder or the
    // check sum notices.
    std::string damaged = jar;
    const size_t notes = damaged.find("notes.txt") + 9;
    damaged[notes + 40] = static_cast<char>(damaged[notes + 40] ^ 0x10);
    // One byte of the stored picture changed: only the check sum notices.
    std::string damagedImage = jar;
    damagedImage[damagedImage.find("not really") + 2] = 'X';
    struct Case {
        const char* what;
        std::string file;
        std::string entry;
        size_t maxSize;
    };
    const Case cases[] = {
        {"no such entry", jar, "images/other.png", 1u << 20},
        {"a name that only starts like one", jar, "images/splash", 1u << 20},
        {"a name with more", jar, "images/splash.png.bak", 1u << 20},
        {"larger than allowed", jar, "notes.txt", 100},
        {"damaged deflated data", damaged, "notes.txt", 1u << 20},
        {"damaged stored data", damagedImage, "images/splash.png", 1u << 20},
        {"no archive", "just some text, no archive at all", "notes.txt", 1u << 20},
        {"the end record cut off", jar.substr(0, jar.size() - 5), "notes.txt", 1u << 20},
        // Data after an end record whose directory does not check out:
        // no central record where it points, or no local header behind that.
        {"a stray end record before other data", std::string(300, 'x') + jar.substr(jar.size() - 22) +
                                                     std::string(40, 'y'), "notes.txt", 1u << 20},
        {"data after, the directory's record damaged", breakAt(jar, jar.find("PK\x01\x02") + 2) + "tail",
         "notes.txt", 1u << 20},
        {"data after, the first local header damaged", breakAt(jar, 2) + "tail", "notes.txt", 1u << 20},
        {"empty file", "", "notes.txt", 1u << 20},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring path = folder.write(L"bad" + std::to_wstring(n++) + L".jar", c.file);
        std::string bytes = "left over";
        EXPECT_FALSE(readJarEntry(path, c.entry, c.maxSize, bytes)) << c.what;
        EXPECT_EQ(bytes, "") << c.what;
    }
    std::string bytes;
    EXPECT_FALSE(readJarEntry(folder.at(L"missing.jar"), "notes.txt", 1u << 20, bytes));
}

TEST(Manifest, MainAttributesOnly) {
    struct Case {
        std::string manifest;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Manifest-Version: 1.0\r\nMain-Class: a.B\r\n", "Main-Class", "a.B"},
        {"Manifest-Version: 1.0\nmain-class: a.B\n", "Main-Class", "a.B"},
        {"Main-Class: a.B\rSplashScreen-Image: s.png\r", "SplashScreen-Image", "s.png"},
        // Continuation lines: one blank, then the rest of the value.
        {"SplashScreen-Image: images/ver\r\n y/long.png\r\nMain-Class: a.B\r\n", "SplashScreen-Image",
         "images/very/long.png"},
        {"SplashScreen-Image: a\n b\n c\n", "SplashScreen-Image", "abc"},
        // Only the main section counts.
        {"Manifest-Version: 1.0\r\n\r\nName: x\r\nSplashScreen-Image: s.png\r\n", "SplashScreen-Image", ""},
        {"Main-Class: a.B\n", "SplashScreen-Image", ""},
        // A name that only begins like the one asked for.
        {"SplashScreen-Images: s.png\n", "SplashScreen-Image", ""},
        {"", "Main-Class", ""},
        // The last line needs no line end; the value keeps inner blanks.
        {"Main-Class: a.B\nSplashScreen-Image: my splash.png", "SplashScreen-Image", "my splash.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(manifestAttribute(c.manifest, c.name), c.expected) << c.manifest;
}

}  // namespace
