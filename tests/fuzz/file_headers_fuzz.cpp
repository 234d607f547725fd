// PE and ELF header readers: any bytes, never a read outside them; a
// machine is reported only for a file with the right signatures, and what
// is reported is the field at its place.
#include "fuzz_input.h"
#include "runtime/file_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past the end is seen.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    uint16_t machine = 0;
    if (readImageMachine(bytes, machine)) {
        FUZZ_CHECK(size >= 0x40 && bytes.compare(0, 2, "MZ") == 0);
        const uint64_t at = uint64_t(data[0x3C]) | uint64_t(data[0x3D]) << 8 | uint64_t(data[0x3E]) << 16 |
                            uint64_t(data[0x3F]) << 24;
        FUZZ_CHECK(at + 6 <= size && bytes.compare(at, 4, std::string("PE\0\0", 4)) == 0);
        FUZZ_CHECK(machine == (data[at + 4] | data[at + 5] << 8));
    }
    machine = 0;
    if (readElfMachine(bytes, machine)) {
        FUZZ_CHECK(size >= 20 && bytes.compare(0, 4, "\x7f" "ELF") == 0);
        FUZZ_CHECK(data[5] == 1 || data[5] == 2);
        FUZZ_CHECK(machine == (data[5] == 1 ? data[18] | data[19] << 8 : data[18] << 8 | data[19]));
    }
    return 0;
}
