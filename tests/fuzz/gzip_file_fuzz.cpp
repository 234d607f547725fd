// The gzip wrapper against zlib: a file we decode, zlib decodes to the same
// bytes; and any input packed by zlib as gzip (with the level its first
// byte chooses) decodes to itself.
#include <zlib.h>

#include "fuzz_input.h"
#include "runtime/gzip_file.h"

namespace {

// One MiB, given to gunzip as its output limit and used to size the buffer zlib decodes into.
constexpr size_t kMaxOutput = 1u << 20;

bool zlibGunzip(const uint8_t* data, size_t size, std::string& out) {
    z_stream stream = {};
    // Adding 16 makes zlib expect a gzip header and trailer; 15 is the largest window, so a stream
    // made with any smaller one decodes too.
    if (inflateInit2(&stream, 16 + 15) != Z_OK) std::abort();
    out.assign(kMaxOutput + 1, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    // The whole input and buffer are offered in one call, so a cut, damaged or too long stream
    // ends with another result than Z_STREAM_END.
    const int result = inflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::string zlibGzip(const uint8_t* data, size_t size, int level) {
    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    // deflateBound has to follow deflateInit2, whose settings it reads; the one deflate call below
    // needs room for everything.
    std::string out(deflateBound(&stream, static_cast<uLong>(size)) + 64, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string ours, theirs;
    // Only an accepted input is compared: a refusal by gunzip is not held against zlib's answer.
    if (gunzip(data, size, kMaxOutput, ours)) {
        FUZZ_CHECK(zlibGunzip(data, size, theirs));
        FUZZ_CHECK(ours == theirs);
    }
    if (size >= 1) {
        // The remainder gives levels 0 (stored) to 9: a first byte of 31 packs at level 1. A
        // one-byte input packs empty content.
        const std::string packed = zlibGzip(data + 1, size - 1, data[0] % 10);
        std::string back;
        FUZZ_CHECK(
            gunzip(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), kMaxOutput, back));
        FUZZ_CHECK(back == std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        // One byte less is refused.
        FUZZ_CHECK(!gunzip(reinterpret_cast<const unsigned char*>(packed.data()), packed.size() - 1,
                           kMaxOutput, back));
    }
    return 0;
}
