// The portable rules of a runtime download: the digest, the settings
// values, the addresses fetched, the progress line, the entry names and
// links an archive may hold, and the gzip wrapper.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/fetch.h"
#include "runtime/gzip_file.h"
#include "runtime/sha256.h"
#include "text/inflate.h"

namespace {

// Lower-case hex, two digits a byte, high half first: 0xe3 gives "e3". Reading each byte as
// unsigned char matters where plain char is signed: a byte from 0x80 up would be negative and c >>
// 4 would index before the table.
std::string hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Feeds the text to one Sha256 in pieces and returns the digest as hex. The last piece is cut to
// what is left, so 65 bytes in pieces of 64 make updates of 64 and 1. An empty text makes no
// update at all, only finish. piece must not be 0, or i would stay where it is.
std::string digestOf(const std::string& text, size_t piece) {
    Sha256 hash;
    for (size_t i = 0; i < text.size(); i += piece)
        hash.update(reinterpret_cast<const unsigned char*>(text.data() + i),
                    std::min(piece, text.size() - i));
    return hex(hash.finish());
}

TEST(RuntimeFetch, Sha256KnownDigestsInAnyPieces) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // SHA-256 works on blocks of 64 bytes. 63, 64 and 65 end a piece just before, on and just
        // after a block's end, 1 fills a block byte by byte, and 4096 hands over many blocks at
        // once.
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4096)}) {
            // Keeps the run short: the million letters in pieces of 1 would take a million
            // updates. The shorter texts still go through every piece size.
            if (c.text.size() > 100000 && piece < 64) continue;
            EXPECT_EQ(digestOf(c.text, piece), c.digest) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(RuntimeFetch, SettingsValues) {
    RuntimeDownload d;
    const std::wstring digest = L"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    // Without an address nothing is asked for, so the junk in the other two values doesn't turn
    // None into Unusable.
    EXPECT_EQ(readRuntimeDownload(L"", L"junk", L"junk", d), DownloadSettings::None);
    ASSERT_EQ(readRuntimeDownload(L"https://example.com/rt.tar.gz", digest, L"1234", d),
              DownloadSettings::Usable);
    // The digest was given in capitals and comes back in small letters. The name checked below is
    // built from this form, so both spellings of a digest lead to one name.
    EXPECT_EQ(d.digestText, L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(d.size, 1234u);
    EXPECT_EQ(fetchedRuntimeName(d), L"sha256-" + d.digestText);
    // Each row spoils one value. The digests are 63 digits, 65 digits, and 64 characters with one
    // that isn't hex. The sizes are zero, signed, followed by a unit, empty, in exponent form, and
    // a plain number that is too large.
    const std::wstring bad[][2] = {{digest.substr(1), L"1"},
                                   {digest + L"0", L"1"},
                                   {L"g" + digest.substr(1), L"1"},
                                   {digest, L"0"},
                                   {digest, L"-5"},
                                   {digest, L"12 kB"},
                                   {digest, L""},
                                   {digest, L"1e6"},
                                   {digest, L"9999999999999999"}};
    for (const auto& b : bad)
        EXPECT_EQ(readRuntimeDownload(L"https://e.com/x", b[0], b[1], d), DownloadSettings::Unusable)
            << b[0] << " " << b[1];
}

TEST(RuntimeFetch, AddressesFetched) {
    const struct {
        const wchar_t* address;
        bool allowed;
    } cases[] = {
        {L"https://example.com/jdk.tar.gz", true},
        {L"HTTPS://example.com/jdk.tar.gz", true},
        {L"http://127.0.0.1:8080/jdk.tar.gz", true},
        {L"http://127.4.5.6/jdk.tar.gz", true},
        {L"http://localhost/jdk.tar.gz", true},
        {L"http://[::1]:9/jdk.tar.gz", true},
        {L"http://user@127.0.0.1/x", true},
        {L"http://example.com/jdk.tar.gz", false},
        {L"http://10.0.0.1/jdk.tar.gz", false},
        {L"http://127.0.0.1.example.com/x", false},
        {L"http://127.0.0.256/x", false},
        {L"http://127.0.0.1@example.com/x", false},
        {L"http://localhost.example/x", false},
        {L"http://[::2]/x", false},
        {L"ftp://127.0.0.1/x", false},
        {L"file:///tmp/jdk.tar.gz", false},
        {L"https:///nohost", false},
        {L"https://exa mple.com/x", false},
        {L"jdk.tar.gz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(addressAllowed(c.address), c.allowed) << c.address;
}

// progressText takes the bytes present, the full size, the bytes present when this run began and
// the microseconds it has lasted. The rate is (present - at start) / time, and the time left is
// the missing bytes at that rate.
TEST(RuntimeFetch, ProgressLine) {
    EXPECT_EQ(byteCountText(999), L"999 bytes");
    EXPECT_EQ(byteCountText(1000), L"1.0 kB");
    EXPECT_EQ(byteCountText(21349876), L"21.3 MB");
    // Rounded to one decimal, not cut off: cutting would show 1.9 GB here.
    EXPECT_EQ(byteCountText(1999999999), L"2.0 GB");
    // Half of 50 MB in 10 s: 10 s left. Too early for a guess: none.
    EXPECT_EQ(progressText(25000000, 50000000, 0, 10000000), L"25.0 MB of 50.0 MB (50%), 0:10 left");
    EXPECT_EQ(progressText(25000000, 50000000, 0, 100000), L"25.0 MB of 50.0 MB (50%)");
    // Resumed at 20 MB: the rate counts the 5 MB of this run (5 MB in 10 s).
    EXPECT_EQ(progressText(25000000, 50000000, 20000000, 10000000), L"25.0 MB of 50.0 MB (50%), 0:50 left");
    // 1000 bytes in one second leave 5999000 bytes, or 5999 seconds: 99 minutes and 59 seconds.
    EXPECT_EQ(progressText(1000, 6000000, 0, 1000000), L"1.0 kB of 6.0 MB (0%), 99:59 left");
    EXPECT_EQ(progressPercent(50000000, 50000000), 100);
    // The percentage is rounded down, so 100 doesn't appear while even one byte is missing.
    EXPECT_EQ(progressPercent(49999999, 50000000), 99);
}

// Empty and "." parts are dropped, and a name with nothing left, like "./", is refused. A ".."
// part is refused wherever it stands, even where it would lead back inside, as in "jdk/lib/..".
// Only the exact two dots count: "..." is an ordinary name.
TEST(RuntimeFetch, EntryNames) {
    const struct {
        const char* name;
        const char* normal;  // nullptr: refused
    } cases[] = {
        {"jdk/bin/java", "jdk/bin/java"},
        {"./jdk//lib/", "jdk/lib"},
        {"jdk/./x", "jdk/x"},
        {"../x", nullptr},
        {"jdk/../../x", nullptr},
        {"jdk/lib/..", nullptr},
        {"/etc/passwd", nullptr},
        {"jdk\\..\\x", nullptr},
        {"./", nullptr},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        std::string normal;
        EXPECT_EQ(normalEntryName(c.name, normal), c.normal != nullptr) << c.name;
        // The normal name is compared only for accepted entries; after a refusal its content is
        // left open.
        if (c.normal) EXPECT_EQ(normal, c.normal) << c.name;
    }
}

TEST(RuntimeFetch, LinksThatStayInside) {
    // The folders a link's target may pass through. A target is followed from the folder of the
    // link: jdk/legal/java.xml/NOTICE with ../java.base/NOTICE ends at jdk/legal/java.base/NOTICE.
    // Its last name needn't be listed here, but a path that climbs above jdk is refused even if it
    // comes back, as "../../jdk/lib" does.
    const std::set<std::string> folders = {
        "jdk", "jdk/lib", "jdk/lib/server", "jdk/legal", "jdk/legal/java.base", "jdk/legal/java.xml"};
    const struct {
        const char* link;
        const char* target;
        bool inside;
    } cases[] = {
        {"jdk/lib/libjvm.so", "server/libjvm.so", true},
        {"jdk/legal/java.xml/NOTICE", "../java.base/NOTICE", true},
        {"jdk/lib/top", "..", true},
        {"jdk/lib/here", ".", true},
        {"jdk/lib/out", "../..", false},
        {"jdk/lib/far", "../../jdk/lib", false},
        {"jdk/lib/abs", "/usr/lib/libjvm.so", false},
        {"jdk/lib/empty", "", false},
        // Through a name that is no folder of the archive (maybe a link).
        {"jdk/lib/via", "other/../server", false},
        {"jdk/lib/via2", "libjvm.so/..", false},
        {"jdk/beside", "lib/server/./x", true},
        {"top-link", "jdk", false},
    };
    for (const auto& c : cases) EXPECT_EQ(linkStaysInside(c.link, c.target, folders), c.inside) << c.link;
}

TEST(RuntimeFetch, UnpackingRefusesWhatLeavesTheFolder) {
    // A tar image: each header block made here.
    auto header = [](const std::string& name, char type, const std::string& link, size_t size) {
        // One 512-byte header block, zero-filled so that unset fields read as empty. Each replace
        // below puts in as many bytes as it takes out, which keeps every later offset right.
        std::string h(512, '\0');
        h.replace(0, name.size(), name);
        h.replace(100, 7, "0000755");
        char number[13];
        // Tar holds numbers as octal text: a size of 900 becomes 00000001604.
        snprintf(number, sizeof number, "%011zo", size);
        h.replace(124, 11, number);
        h.replace(136, 11, "00000000000");
        h[156] = type;
        h.replace(157, link.size(), link);
        // The explicit length keeps the zero byte that belongs to the magic; a plain literal would
        // end before it.
        h.replace(257, 6, std::string("ustar\0", 6));
        h.replace(263, 2, "00");
        // The checksum is taken with its own field read as eight spaces, so they must be in place
        // before the sum, and the other fields must be final by then.
        h.replace(148, 8, "        ");
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        snprintf(number, sizeof number, "%06o", sum);
        h.replace(148, 7, std::string(number, 6) + '\0');
        return h;
    };
    auto file = [&](const std::string& name, const std::string& data) {
        std::string block = header(name, '0', "", data.size()) + data;
        // Pads the data to a full block: 1 byte gets 511 zeros. The outer % 512 keeps data that
        // already fills its blocks from getting another 512.
        return block + std::string((512 - data.size() % 512) % 512, '\0');
    };
    // Two zero blocks mark the end of a tar archive.
    const std::string end(1024, '\0');
    std::vector<std::string> made;
    UnpackTarget target;
    target.makeFolder = [&](const std::string& n) {
        made.push_back("d " + n);
        return true;
    };
    target.writeFile = [&](const std::string& n, const char* d, uint64_t s, uint32_t) {
        // The data comes as pointer and length into the image, without a closing zero, so the
        // length has to be passed on.
        made.push_back("f " + n + " " + std::string(d, s));
        return true;
    };
    target.makeLink = [&](const std::string& n, const std::string& t) {
        made.push_back("l " + n + " " + t);
        return true;
    };
    std::string culprit;

    const std::string good =
        file("jdk/bin/java", "x") + header("jdk/lib/l", '2', "../bin", 0) + file("jdk/release", "v") + end;
    EXPECT_EQ(unpackTar(good, target, culprit), UnpackResult::Done);
    // Missing parent folders are made once, before the first entry that needs them. The link
    // stands between the two files in the image but is made after both, so no file can be written
    // through it.
    EXPECT_EQ(made, (std::vector<std::string>{"d jdk", "d jdk/bin", "f jdk/bin/java x", "f jdk/release v",
                                              "d jdk/lib", "l jdk/lib/l ../bin"}));
    // The jdk/up row holds a link that is harmless alone; what is refused is the file placed below
    // it. The hard link is refused although its target is in the archive. The last image stops 88
    // bytes into 900 bytes of data.
    const struct {
        std::string image;
        UnpackResult result;
        const char* culprit;
    } refused[] = {
        {file("../evil", "x") + end, UnpackResult::Outside, "../evil"},
        {file("/abs", "x") + end, UnpackResult::Outside, "/abs"},
        {header("jdk/l", '2', "../..", 0) + end, UnpackResult::LinkOutside, "jdk/l -> ../.."},
        {header("jdk/up", '2', ".", 0) + file("jdk/up/x", "x") + end, UnpackResult::LinkOutside, "jdk/up/x"},
        {file("jdk/a", "x") + header("jdk/b", '1', "jdk/a", 0) + end, UnpackResult::HardLink, "jdk/b"},
        {header("jdk/fifo", '6', "", 0) + end, UnpackResult::Special, "jdk/fifo"},
        {file("jdk/a", std::string(900, 'x')).substr(0, 600), UnpackResult::Damaged, ""},
    };
    for (const auto& r : refused) {
        // The callbacks add to one shared list, so it must be emptied before each image.
        made.clear();
        EXPECT_EQ(unpackTar(r.image, target, culprit), r.result) << r.culprit;
        if (r.result != UnpackResult::Damaged) EXPECT_EQ(culprit, r.culprit);
        // An image may be refused after some entries were made; those must not hold ".." either.
        for (const std::string& m : made) EXPECT_EQ(m.find(".."), std::string::npos) << m;
    }
}

TEST(RuntimeFetch, GzipWrapper) {
    // "hello\n" packed by gzip -n (stored name none, level 6).
    const unsigned char packed[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xe7, 0x02, 0x00,
                                    0x20, 0x30, 0x3a, 0x36, 0x06, 0x00, 0x00, 0x00};
    std::string out;
    ASSERT_TRUE(gunzip(packed, sizeof packed, 1 << 20, out));
    EXPECT_EQ(out, "hello\n");
    // The text has 6 bytes, one more than this limit.
    EXPECT_FALSE(gunzip(packed, sizeof packed, 5, out)) << "past the size limit";
    unsigned char changed[sizeof packed];
    // In these 26 bytes the header takes 0 to 9, the packed data 10 to 17, the CRC 18 to 21 and
    // the unpacked size 22 to 25. Offsets 2 and 3 are the method and the flags.
    for (size_t at : {size_t(18), size_t(22), size_t(2), size_t(3)}) {
        std::copy(packed, packed + sizeof packed, changed);
        changed[at] ^= 0x40;  // a CRC byte, the size, the method, a reserved flag
        EXPECT_FALSE(gunzip(changed, sizeof changed, 1 << 20, out)) << at;
    }
    // One byte short: the packed data is whole, but the size field at the end is cut.
    EXPECT_FALSE(gunzip(packed, sizeof packed - 1, 1 << 20, out));
    // The well-known check value of this CRC, which tests crc32 apart from gunzip.
    EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
}

}  // namespace
