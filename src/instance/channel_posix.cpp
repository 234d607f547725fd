// Linux half of the single-instance channel: a Unix domain socket per
// executable in a folder of the user's own. The first instance holds a lock
// file and listens; a later launch connects, sends the block with its
// argument text and reads the 32-bit answer.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "instance/channel.h"
#include "os/handles.h"
#include "os/os.h"
#include "os/private_files.h"
#include "os/sync.h"
#include "report/report.h"

namespace {

// How long a launch waits for a first instance that holds the lock but does
// not listen yet (setting up, or closing its channel).
constexpr int kSetUpWaitMs = 5000;
// How long the first instance waits for a connected launch's request.
constexpr int kRequestWaitSeconds = 5;
// The answer a launch gives when the first instance ended without a word.
constexpr int32_t kNoAnswer = 255;
// How long the receiver pauses when it cannot take a connection (no file
// descriptors left): the connection stays pending and would wake it at once.
constexpr int kAcceptBackOffMs = 100;
// How often a launch looks whether the first instance has taken its request.
constexpr int kTakenPollMs = 20;

// A file's identity, to tell the file at a path from one that replaced it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

bool idOfPath(const std::string& path, FileId& id) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool idOfFd(int fd, FileId& id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Removes the socket at path only when it is still the one bound here: a
// later first instance may have bound its own there.
void unlinkOwnSocket(const std::string& path, const FileId& bound) {
    FileId found;
    if (idOfPath(path, found) && found == bound) unlink(path.c_str());
}

// What the hand-over threads share with the channel.
struct Shared {
    os::Event ready;
    std::atomic<JavaVM*> vm{nullptr};
    HandOffTarget target;
    std::mutex lock;
    std::set<int> waiting;  // connections not yet answered
    bool finished = false;  // the exit code went out; later ones get it at once
    int32_t exitCode = 0;
    // Given back once the application has begun to end: from then on later
    // launches find no socket and no lock and start the application anew.
    bool endingSeen = false;
    std::string socketPath;
    FileId socket;
    int lockFd = -1;
    int wakeFd = -1;
};

// Stops taking launches: the socket goes, the receiver stops and the lock is
// let go, while the process itself may still run its shutdown hooks.
void stopTakingLaunches(Shared& shared) {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.endingSeen) return;
    shared.endingSeen = true;
    unlinkOwnSocket(shared.socketPath, shared.socket);
    char stop = 0;
    if (write(shared.wakeFd, &stop, 1) < 0) {
    }
    flock(shared.lockFd, LOCK_UN);
}

struct Connection {
    int fd;
    std::shared_ptr<Shared> shared;
};

bool sendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool sendRequest(int fd, const StringList& arguments) {
    uint8_t block[kChannelBlockSize] = {};
    return encodeArgumentText(arguments, block) && sendAll(fd, block, sizeof(block));
}

bool readRequest(int fd, StringList& arguments) {
    uint8_t block[kChannelBlockSize];
    if (!readAll(fd, block, sizeof(block))) return false;
    arguments = decodeArgumentText(block);
    return true;
}

void sendAnswer(int fd, int32_t value, bool refused) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[5] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24), 1};
    sendAll(fd, bytes, refused ? 5 : 4);
}

int32_t readAnswer(int fd, bool* refused) {
    uint8_t bytes[4];
    if (refused != nullptr) *refused = false;
    if (!readAll(fd, bytes, sizeof(bytes))) return kNoAnswer;
    // The answer is the last thing sent before the connection closes.
    uint8_t mark = 0;
    if (refused != nullptr && readAll(fd, &mark, 1)) *refused = mark == 1;
    return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                (static_cast<uint32_t>(bytes[3]) << 24));
}

namespace {

// Answers one connection once; later answers to it are dropped.
void answer(Shared& shared, int fd, int32_t value, bool refused) {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.waiting.erase(fd) == 0) return;
    sendAnswer(fd, value, refused);
    close(fd);
}

void answerAll(Shared& shared, int32_t value) {
    std::lock_guard<std::mutex> guard(shared.lock);
    for (int fd : shared.waiting) {
        sendAnswer(fd, value);
        close(fd);
    }
    shared.waiting.clear();
    shared.finished = true;
    shared.exitCode = value;
}

bool samePeer(int fd) {
    ucred peer;
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == geteuid();
}

void replyToConnection(void* context, int32_t value, bool refused) {
    auto* connection = static_cast<Connection*>(context);
    answer(*connection->shared, connection->fd, value, refused);
}

// The block's last byte (after the argument text) stays unread until the
// launch is taken: closing a connection with unread data resets it, which
// tells the launch that its request never reached the application.
void takeConnection(void* context, bool taken) {
    auto* connection = static_cast<Connection*>(context);
    Shared& shared = *connection->shared;
    if (taken) {
        // Unless the exit path has answered and closed it meanwhile.
        std::lock_guard<std::mutex> guard(shared.lock);
        uint8_t last;
        if (shared.waiting.count(connection->fd) != 0) readAll(connection->fd, &last, 1);
        return;
    }
    stopTakingLaunches(shared);
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.waiting.erase(connection->fd) != 0) close(connection->fd);
}

uint32_t handOffThread(void* raw) {
    auto* connection = static_cast<Connection*>(raw);
    Shared& shared = *connection->shared;
    uint8_t block[kChannelBlockSize];
    timeval timeout = {kRequestWaitSeconds, 0};
    setsockopt(connection->fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    uint8_t last;
    bool whole = readAll(connection->fd, block, sizeof(block) - 1);
    ssize_t peeked;
    do {
        peeked = recv(connection->fd, &last, 1, MSG_PEEK);
    } while (peeked < 0 && errno == EINTR);
    if (!whole || peeked != 1) {
        // Not a launch of ours, or one that went away.
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.waiting.erase(connection->fd) != 0) close(connection->fd);
        delete connection;
        return 0;
    }
    const StringList arguments = decodeArgumentText(block);
    shared.ready.wait();
    runSecondaryLaunch(shared.vm.load(), shared.target, arguments, replyToConnection, connection, takeConnection);
    delete connection;
    return 0;
}

}  // namespace

struct ChannelState {
    std::string socketPath;
    FileId socket;  // the socket this process bound
    int lockFd = -1;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    int connection = -1;  // a second launch's connection
    os::Thread receiver;
    std::shared_ptr<Shared> shared;
    bool finished = false;

    ~ChannelState() {
        for (int fd : {listenFd, wake[0], wake[1], connection, lockFd}) {
            if (fd >= 0) close(fd);
        }
    }
};

InstanceChannel::InstanceChannel() = default;
InstanceChannel::~InstanceChannel() { closeInstanceChannel(*this, 0); }

namespace {

std::mutex& gOpenLock = *new std::mutex;  // never destroyed: the VM's exit hook takes it during exit()
ChannelState* gOpen = nullptr;  // the listening channel, for the VM's exit hook

void acceptConnection(ChannelState& state, int fd) {
    if (!samePeer(fd)) {
        close(fd);
        return;
    }
    Shared& shared = *state.shared;
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        if (shared.finished) {
            sendAnswer(fd, shared.exitCode);
            close(fd);
            return;
        }
        shared.waiting.insert(fd);
    }
    auto* connection = new Connection{fd, state.shared};
    os::Thread handler = os::Thread::start(handOffThread, connection, 0);
    // Without a thread the launch waits for the exit code.
    if (!handler) delete connection;
}

// Closes the connections waiting to be accepted without reading them: each
// launch sees its request refused and starts anew.
void givePendingBack(int listenFd) {
    int flags = fcntl(listenFd, F_GETFL);
    fcntl(listenFd, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        close(fd);
    }
}

uint32_t receiverThread(void* raw) {
    auto* state = static_cast<ChannelState*>(raw);
    pollfd watched[2] = {{state->listenFd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents != 0) break;
        if (watched[0].revents & POLLIN) {
            int fd = accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                acceptConnection(*state, fd);
            } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                // Out of descriptors or memory: the connection stays pending,
                // so wait a little (or for the stop) before trying again.
                pollfd wake = {state->wake[0], POLLIN, 0};
                if (poll(&wake, 1, kAcceptBackOffMs) > 0) break;
            }
        }
    }
    // Stopped because the application is ending: launches that connected
    // meanwhile need not wait for the process's end to start anew.
    bool ending;
    {
        std::lock_guard<std::mutex> guard(state->shared->lock);
        ending = state->shared->endingSeen;
    }
    if (ending) givePendingBack(state->listenFd);
    return 0;
}

// Stops listening and sends the exit code to every launch still waiting;
// launches that connected a moment ago and were not taken are given back
// (closed unread) and start anew; once per process.
void finishListening(ChannelState& state, int32_t exitCode) {
    if (state.finished) return;
    state.finished = true;
    // Launches from now on find no socket and take the lock instead.
    stopTakingLaunches(*state.shared);
    state.receiver.join();
    givePendingBack(state.listenFd);
    answerAll(*state.shared, exitCode);
}

int64_t nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool startListening(ChannelState& state, const HandOffTarget& target) {
    sockaddr_un address;
    if (!socketAddress(state.socketPath, address)) return false;
    unlink(state.socketPath.c_str());  // left by a first instance that crashed
    state.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state.listenFd < 0) return false;
    if (bind(state.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
    if (!idOfPath(state.socketPath, state.socket)) return false;
    if (listen(state.listenFd, SOMAXCONN) != 0) return false;
    if (pipe2(state.wake, O_CLOEXEC) != 0) return false;
    state.shared = std::make_shared<Shared>();
    state.shared->target = target;
    state.shared->socketPath = state.socketPath;
    state.shared->socket = state.socket;
    state.shared->lockFd = state.lockFd;
    state.shared->wakeFd = state.wake[1];
    state.shared->ready = os::Event::create(true);
    if (!state.shared->ready) return false;
    state.receiver = os::Thread::start(receiverThread, &state, 0);
    return static_cast<bool>(state.receiver);
}

int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!socketAddress(path, address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string cacheChannelFolder() {
    std::wstring value;
    std::string folder;
    if (folderVariable(L"XDG_CACHE_HOME", value)) {
        folder = os::toNarrow(value);
    } else {
        if (!folderVariable(L"HOME", value)) return std::string();
        folder = os::toNarrow(value) + "/.cache";
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return folder + "/vorn";
}

std::string channelFolder() {
    unsigned uid = geteuid();
    std::wstring runtime;
    std::string folder;
    if (folderVariable(L"XDG_RUNTIME_DIR", runtime))
        folder = os::toNarrow(runtime) + "/vorn";
    else
        folder = "/tmp/vorn-" + std::to_string(uid);
    if (os::makePrivateFolder(folder, uid)) {
        VORN_TRACE(L"single instance: channel folder " + os::fromUtf8(folder));
        return folder;
    }
    // Taken by another user or a link: a folder under the user's home that
    // nobody else can claim first.
    std::string cache = cacheChannelFolder();
    if (!cache.empty() && os::makePrivateFolder(cache, uid)) {
        VORN_TRACE(L"single instance: " + os::fromUtf8(folder) + L" is not the user's own; channel folder " +
                   os::fromUtf8(cache));
        return cache;
    }
    VORN_TRACE(L"single instance: no folder of the user's own for the channel (" + os::fromUtf8(folder) + L")");
    return std::string();
}

namespace {

enum class HandOver { sent, failed, givenBack };

// Sends the request over fd and waits until the first instance has taken it
// (or answered, or ended); givenBack when it closed the connection with the
// request unread because the application is ending.
HandOver handOver(InstanceChannel& channel, std::unique_ptr<ChannelState> state, int fd,
                  const StringList& arguments) {
    uint8_t block[kChannelBlockSize] = {};
    if (!samePeer(fd) || !encodeArgumentText(arguments, block)) {
        close(fd);
        channel.singleInstance = true;
        return HandOver::failed;
    }
    if (!sendAll(fd, block, sizeof(block))) {
        // Closed before the request was even sent: it reached nobody.
        close(fd);
        return HandOver::givenBack;
    }
    for (;;) {
        // Nothing left in flight: the request was read to its end, or the
        // first instance closed the connection without reading it, which
        // also drops what was sent. The reset is marked before the data is
        // dropped, so the look at the connection below tells the two apart.
        int unread = 0;
        const bool drained = ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
        uint8_t byte;
        ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == ECONNRESET) {
            close(fd);
            VORN_TRACE(L"single instance: the first instance is ending; this launch starts anew");
            return HandOver::givenBack;
        }
        // An answer, the end, or the request taken: waitForReply reads on.
        if (n >= 0 || drained || (errno != EAGAIN && errno != EINTR)) break;
        pollfd watched = {fd, POLLIN, 0};
        poll(&watched, 1, kTakenPollMs);
    }
    channel.singleInstance = true;
    state->connection = fd;
    channel.state = std::move(state);
    return HandOver::sent;
}

}  // namespace

bool openInstanceChannel(InstanceChannel& channel, bool wanted, const std::wstring& modulePath,
                         const StringList& arguments, const HandOffTarget& target) {
    if (!wanted || modulePath.empty()) return true;
    std::string folder = channelFolder();
    if (folder.empty()) return true;  // runs as a single, unguarded instance
    std::wstring realPath = os::realPath(modulePath);
    if (realPath.empty()) realPath = modulePath;
    std::string base = folder + "/" + os::toUtf8(pathHash(realPath));
    std::string lockPath = base + ".lock";
    auto state = std::make_unique<ChannelState>();
    state->socketPath = base + ".sock";
    sockaddr_un address;
    if (!socketAddress(state->socketPath, address)) return true;

    int64_t deadline = nowMs() + kSetUpWaitMs;
    for (;;) {
        int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0) return true;
        const bool locked = flock(lockFd, LOCK_EX | LOCK_NB) == 0;
        // The lock counts only while its file is still the one at the path:
        // one removed or replaced meanwhile is taken again.
        FileId lockedFile, atPath;
        if (locked && (!idOfFd(lockFd, lockedFile) || !idOfPath(lockPath, atPath) || !(lockedFile == atPath))) {
            close(lockFd);
            continue;
        }
        // Someone listens: the first instance, also one whose lock file
        // was removed (then this launch holds a lock of its own).
        int fd = connectTo(state->socketPath);
        if (fd >= 0) {
            close(lockFd);
            HandOver handed = handOver(channel, std::move(state), fd, arguments);
            if (handed != HandOver::givenBack) return handed == HandOver::sent;
            // The first instance is ending: this launch competes for the lock.
            state = std::make_unique<ChannelState>();
            state->socketPath = base + ".sock";
            deadline = nowMs() + kSetUpWaitMs;
            continue;
        }
        if (locked) {
            state->lockFd = lockFd;
            if (!startListening(*state, target)) return true;  // the lock goes with the state
            channel.singleInstance = true;
            channel.firstInstance = true;
            channel.state = std::move(state);
            std::lock_guard<std::mutex> guard(gOpenLock);
            gOpen = channel.state.get();
            return true;
        }
        close(lockFd);
        // The lock is held but nobody listens yet: the first instance is
        // still setting up, or closing.
        if (nowMs() >= deadline) return false;
        usleep(10000);
    }
}

int32_t waitForReply(InstanceChannel& channel, bool& refused) {
    refused = false;
    if (!channel.state || channel.state->connection < 0) return kNoAnswer;
    return readAnswer(channel.state->connection, &refused);
}

void signalInstanceReady(InstanceChannel& channel, JavaVM* vm, bool stayAttached) {
    if (!channel.firstInstance || !channel.state || !channel.state->shared) return;
    // Hand-over threads read the target only after the ready event.
    channel.state->shared->target.stayAttached = stayAttached;
    channel.state->shared->vm.store(vm);
    channel.state->shared->ready.set();
}

void closeInstanceChannel(InstanceChannel& channel, int32_t exitCode) {
    if (!channel.state) return;
    if (channel.firstInstance) {
        std::lock_guard<std::mutex> guard(gOpenLock);
        finishListening(*channel.state, exitCode);
        gOpen = nullptr;
    }
    channel.state.reset();
}

void instanceProcessExiting(int32_t code) {
    std::lock_guard<std::mutex> guard(gOpenLock);
    if (gOpen != nullptr) finishListening(*gOpen, code);
}
