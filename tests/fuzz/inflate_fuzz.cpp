// The raw deflate decoder against zlib: any input read as a deflate stream
// gives what zlib gives (the same output, or a refusal from both), and any
// input compressed by zlib, at the level and strategy its first bytes
// choose, decodes to itself.
#include <zlib.h>

#include <vector>

#include "fuzz_input.h"
#include "text/inflate.h"

namespace {

constexpr size_t kMaxOutput = 1u << 20;

// zlib's answer for a raw stream: true with the output when the stream ends
// within kMaxOutput bytes.
bool zlibInflate(const uint8_t* data, size_t size, std::string& out) {
    // One buffer for every input: a megabyte cleared for each one would take
    // most of the time of a run.
    static std::vector<Bytef> buffer(kMaxOutput + 1);
    z_stream stream = {};
    if (inflateInit2(&stream, -15) != Z_OK) std::abort();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    int result = inflate(&stream, Z_FINISH);
    const size_t produced = buffer.size() - stream.avail_out;
    inflateEnd(&stream);
    out.assign(reinterpret_cast<const char*>(buffer.data()), produced);
    return result == Z_STREAM_END && produced <= kMaxOutput;
}

std::string zlibDeflate(const uint8_t* data, size_t size, int level, int strategy) {
    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) std::abort();
    std::string out(deflateBound(&stream, static_cast<uLong>(size)) + 16, '\0');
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
    const bool ourAnswer = inflateRaw(data, size, kMaxOutput, ours);
    const bool theirAnswer = zlibInflate(data, size, theirs);
    FUZZ_CHECK(ourAnswer == theirAnswer);
    if (ourAnswer) FUZZ_CHECK(ours == theirs);

    if (size >= 2) {
        static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
        const int level = data[0] % 10;
        const int strategy = kStrategies[data[1] % 5];
        const std::string packed = zlibDeflate(data + 2, size - 2, level, strategy);
        std::string back;
        FUZZ_CHECK(inflateRaw(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), kMaxOutput,
                              back));
        FUZZ_CHECK(back == std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    }
    return 0;
}
