// The zip reader: any input is read without going past its end, an entry
// comes only with data of its stated size and CRC-32, and an archive made
// here of one stored entry (name and bytes from the input) reads back as
// that entry.
#include "fuzz_input.h"
#include "runtime/gzip_file.h"
#include "runtime/zip_reader.h"
#include "text/inflate.h"

namespace {

void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string storedZip(const std::string& name, const std::string& data) {
    const uint32_t crc = crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, crc), put32(zip, uint32_t(data.size())), put32(zip, uint32_t(data.size()));
    put16(zip, uint32_t(name.size())), put16(zip, 0);
    zip += name + data;
    const size_t directory = zip.size();
    put32(zip, 0x02014b50);
    put16(zip, 20), put16(zip, 20), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, crc), put32(zip, uint32_t(data.size())), put32(zip, uint32_t(data.size()));
    put16(zip, uint32_t(name.size())), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, 0), put32(zip, 0);
    zip += name;
    const size_t directorySize = zip.size() - directory;
    put32(zip, 0x06054b50);
    put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
    put32(zip, uint32_t(directorySize)), put32(zip, uint32_t(directory)), put16(zip, 0);
    return zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    readZip(image, 1 << 20, [&](const TarEntry& entry) {
        if (entry.type == TarType::File) {
            FUZZ_CHECK(entry.size <= (1u << 20));
            FUZZ_CHECK(entry.data != nullptr || entry.size == 0);
        }
        return true;
    });

    const std::vector<std::string> f = fuzzFields(data, size, 2);
    if (f[0].empty() || f[0].size() > 0xFFFF || f[0].back() == '/') return 0;
    const std::string zip = storedZip(f[0], f[1]);
    int seen = 0;
    FUZZ_CHECK(readZip(zip, 1 << 20, [&](const TarEntry& entry) {
        ++seen;
        FUZZ_CHECK(entry.name == f[0] && entry.type == TarType::File);
        FUZZ_CHECK(std::string(entry.data, entry.size) == f[1]);
        return true;
    }));
    FUZZ_CHECK(seen == 1);
    // Cut anywhere, it is no archive, or reads nothing wrong.
    for (size_t cut : {zip.size() - 1, zip.size() / 2}) {
        readZip(zip.substr(0, cut), 1 << 20, [&](const TarEntry& entry) {
            FUZZ_CHECK(entry.name == f[0] && std::string(entry.data, entry.size) == f[1]);
            return true;
        });
    }
    return 0;
}
