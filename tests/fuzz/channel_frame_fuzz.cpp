// The Linux single-instance messages through a socket pair, as another
// process may send them: a request is read only when a whole block arrived
// and then carries what the block decodes to; an answer only when four bytes
// arrived (else 255, as when the first instance died); and what one end
// sends, the other reads.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "fuzz_input.h"
#include "instance/channel.h"

namespace {

struct Pair {
    int fd[2] = {-1, -1};
    Pair() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) __builtin_trap();
    }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    // Writes the bytes (the pair's buffer holds them) and ends the sending side.
    void sendAndEnd(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(fd[0], bytes.data() + at, bytes.size() - at);
            if (n <= 0) __builtin_trap();
            at += static_cast<size_t>(n);
        }
        shutdown(fd[0], SHUT_WR);
    }
};

}  // namespace

// Fields: the raw request stream, the raw answer stream, an argument list
// (arguments separated by the byte 0x1E).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);

    // A raw request: a block, less, or more (what follows a block is not read).
    {
        const std::string raw = f[0].substr(0, 3 * kChannelBlockSize);
        Pair pair;
        pair.sendAndEnd(raw);
        StringList received{L"unchanged"};
        const bool read = readRequest(pair.fd[1], received);
        FUZZ_CHECK(read == (raw.size() >= kChannelBlockSize));
        if (read) {
            FUZZ_CHECK(received == decodeArgumentText(reinterpret_cast<const uint8_t*>(raw.data())));
        } else {
            FUZZ_CHECK(received == StringList{L"unchanged"});
        }
    }

    // A raw answer.
    {
        const std::string raw = f[1].substr(0, 16);
        Pair pair;
        pair.sendAndEnd(raw);
        int32_t expected = 255;
        if (raw.size() >= 4) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(raw[static_cast<size_t>(i)]);
            expected = static_cast<int32_t>(v);
        }
        FUZZ_CHECK(readAnswer(pair.fd[1]) == expected);
    }

    // Both ends of ours: a list that fits arrives as the block carries it,
    // one that does not is not sent at all; an answer arrives as sent.
    {
        StringList arguments(1);
        for (wchar_t c : wideBytes(f[2])) {
            if (c == 0x1E)
                arguments.emplace_back();
            else if (c != 0 && !(sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xE000))
                arguments.back() += c;
        }
        Pair pair;
        const bool sent = sendRequest(pair.fd[0], arguments);
        uint8_t block[kChannelBlockSize] = {};
        FUZZ_CHECK(sent == encodeArgumentText(arguments, block));
        const int32_t value = static_cast<int32_t>(fieldNumber(f[1]));
        sendAnswer(pair.fd[0], value);
        shutdown(pair.fd[0], SHUT_WR);
        StringList received;
        if (sent) {
            FUZZ_CHECK(readRequest(pair.fd[1], received));
            FUZZ_CHECK(received == arrivingArguments(arguments));
            FUZZ_CHECK(readAnswer(pair.fd[1]) == value);
        } else {
            // Only the answer's four bytes are on the way: no whole block.
            FUZZ_CHECK(!readRequest(pair.fd[1], received));
        }
    }
    return 0;
}
