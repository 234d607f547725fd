// Windows half of the single-instance channel: a named block in the paging
// file, a registered thread message, the ready event, and a writer lock so
// that launches arriving together hand over one after the other.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "instance/channel.h"
#include "os/handles.h"
#include "os/sync.h"
#include "report/report.h"
#include "text/strings.h"

namespace {

const wchar_t kReadySuffix[] = L"_upr_evt";   // first instance ready: main is about to run
const wchar_t kWriterSuffix[] = L"_upr_mtx";  // held by the launch that writes the block
const wchar_t kTakenSuffix[] = L"_upr_ack";   // the first instance has taken a request
// How long a launch waits for a channel whose creator is still setting up,
// and for the writer lock or for its request to be taken before it looks
// whether the first instance still runs (it waits on while it does).
constexpr DWORD kSetUpWaitMs = 5000;
constexpr DWORD kWriterWaitMs = 10000;
// How often closing the channel repeats its post to a receiver still running.
constexpr DWORD kQuitRetryMs = 10;
// How long a launch given back by an ending first instance waits for it to
// be gone: shutdown hooks that hang do not hold the launch (nor those behind
// it) for ever; it then starts the application anew beside the ending one.
constexpr DWORD kEndingWaitMs = 10000;
// How often a launch waiting for its request to be taken looks whether the
// first instance has begun to end meanwhile.
constexpr DWORD kClosingPollMs = 100;

constexpr size_t kReceiverThreadIdOffset = 0;
constexpr size_t kFirstProcessIdOffset = 4;
constexpr size_t kHandOffMessageOffset = 8;

// A kernel handle closed when its owner ends.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE get() const { return handle_; }

private:
    void close() {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }
    HANDLE handle_ = nullptr;
};

volatile LONG* field(uint8_t* block, size_t offset) {
    return reinterpret_cast<volatile LONG*>(block + offset);
}

uint32_t readField(uint8_t* block, size_t offset) {
    return static_cast<uint32_t>(InterlockedCompareExchange(field(block, offset), 0, 0));
}

void writeField(uint8_t* block, size_t offset, uint32_t value) {
    InterlockedExchange(field(block, offset), static_cast<LONG>(value));
}

bool headerPublished(uint8_t* block) {
    return readField(block, kReceiverThreadIdOffset) != 0 && readField(block, kFirstProcessIdOffset) != 0 &&
           readField(block, kHandOffMessageOffset) != 0;
}

// A first instance that has begun to end sets the message number back to 0
// (its receiver and process ids stay): a launch that sees this waits for
// that process to end and then starts the application itself. While the
// block is set up the receiver's id is written last, so a set-up never
// looks like this.
bool closingMarked(uint8_t* block) {
    return readField(block, kReceiverThreadIdOffset) != 0 && readField(block, kFirstProcessIdOffset) != 0 &&
           readField(block, kHandOffMessageOffset) == 0;
}

// What the hand-over threads share with the channel; it outlives the channel
// for handlers still waiting when the process ends.
struct Shared {
    os::Event ready;
    std::atomic<JavaVM*> vm{nullptr};
    HandOffTarget target;
    UINT message = 0;
    os::Event taken;         // told to the launch that waits: its request is taken
    os::SharedMemory block;  // a view of the block of its own, for the closing mark
    std::atomic<bool> closing{false};
};

// The first instance's shared part, for the VM's exit hook. Once published
// it lives as long as the process (one reference is never given back), so
// the hook may use it whenever it runs; a plain atomic pointer keeps the
// standard library's lock pool for shared pointers out of the launcher.
std::atomic<Shared*> gShared{nullptr};

void publishShared(const std::shared_ptr<Shared>& shared) {
    new std::shared_ptr<Shared>(shared);  // kept for the life of the process
    gShared.store(shared.get());
}

// Once the application has begun to end no launch is taken any more: the
// block says so, and launches not taken start the application anew. Only
// for an application that ran: a first instance that never got ready
// answers its launches with its exit code.
void stopTakingLaunches(Shared& shared) {
    if (!shared.ready.wait(0) || shared.closing.exchange(true)) return;
    if (shared.block) writeField(shared.block.data(), kHandOffMessageOffset, 0);
}

struct HandOffRequest {
    DWORD sender;
    StringList arguments;
    std::shared_ptr<Shared> shared;
};

}  // namespace

struct ChannelState {
    std::wstring name;
    os::SharedMemory block;
    Handle writerLock;
    bool holdsWriterLock = false;
    std::shared_ptr<Shared> shared;
    // First instance
    os::Thread receiver;
    DWORD receiverId = 0;
    os::Event listening;
    os::Event receiverEnded;  // set as the receiver's loop ends, for any reason
    // Second instance
    os::Event taken;
    Handle firstProcess;
    UINT message = 0;
};

InstanceChannel::InstanceChannel() = default;
InstanceChannel::~InstanceChannel() { closeInstanceChannel(*this, 0); }

namespace {

// Posts the quit message until the receiver's queue takes it, then waits
// for the thread to end. A receiver already gone (any program of the
// session may post to its thread) takes no post: stop trying then.
void stopReceiver(ChannelState& state) {
    if (!state.receiver) return;
    state.listening.wait();
    while (!PostThreadMessageW(state.receiverId, WM_QUIT, 0, 0)) {
        if (state.receiverEnded.wait(kQuitRetryMs)) break;
    }
    state.receiver.join();
}

void releaseWriterLock(ChannelState& state) {
    if (state.holdsWriterLock) ReleaseMutex(state.writerLock.get());
    state.holdsWriterLock = false;
}

// The answer in wParam; lParam 1 marks a launch the application refuses.
void postReply(void* context, int32_t value, bool refused) {
    auto* request = static_cast<HandOffRequest*>(context);
    PostThreadMessageW(request->sender, request->shared->message,
                       static_cast<WPARAM>(static_cast<uint32_t>(value)), refused ? 1 : 0);
}

// The launch learns that its request is taken; one given back learns it
// from the closing mark once this process has ended.
void takeRequest(void* context, bool taken) {
    auto* request = static_cast<HandOffRequest*>(context);
    if (taken) {
        request->shared->taken.set();
    } else {
        stopTakingLaunches(*request->shared);
    }
}

uint32_t handOffThread(void* raw) {
    auto* request = static_cast<HandOffRequest*>(raw);
    Shared& shared = *request->shared;
    shared.ready.wait();
    if (shared.closing) {
        takeRequest(request, false);  // the VM may be gone: not touched
    } else {
        runSecondaryLaunch(shared.vm.load(), shared.target, request->arguments, postReply, request,
                           takeRequest);
    }
    delete request;
    return 0;
}

// The receiver copies each request's arguments out of the block as it
// arrives and starts a thread for it; it never waits for one.
uint32_t receiverThread(void* raw) {
    auto* state = static_cast<ChannelState*>(raw);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
    state->receiverId = GetCurrentThreadId();
    state->listening.set();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != state->shared->message) continue;
        auto* request = new HandOffRequest{static_cast<DWORD>(msg.wParam),
                                           decodeArgumentText(state->block.data()), state->shared};
        os::Thread handler = os::Thread::start(handOffThread, request, 0);
        if (!handler) {
            state->shared->taken.set();  // nothing more will come of it: the launch waits for the end
            delete request;
        }
    }
    state->receiverEnded.set();
    return 0;
}

bool startListening(ChannelState& state, const HandOffTarget& target) {
    state.shared = std::make_shared<Shared>();
    state.shared->target = target;
    state.shared->ready = os::Event::create(true, state.name + kReadySuffix);
    if (!state.shared->ready) return false;
    state.shared->ready.reset();  // left by a first instance that has just ended
    state.shared->taken = os::Event::create(false, state.name + kTakenSuffix);
    if (!state.shared->taken) return false;
    bool existed = false;
    state.shared->block = os::SharedMemory::createOrOpen(state.name, kChannelBlockSize, existed);
    if (!state.shared->block) return false;
    UINT message = RegisterWindowMessageW(state.name.c_str());
    if (message == 0) return false;
    state.shared->message = message;
    writeField(state.block.data(), kHandOffMessageOffset, message);
    writeField(state.block.data(), kFirstProcessIdOffset, GetCurrentProcessId());
    state.listening = os::Event::create(true);
    state.receiverEnded = os::Event::create(true);
    if (!state.listening || !state.receiverEnded) return false;
    state.receiver = os::Thread::start(receiverThread, &state, 0);
    if (!state.receiver) return false;
    // Later launches may post once the receiver has its queue.
    state.listening.wait();
    writeField(state.block.data(), kReceiverThreadIdOffset, state.receiverId);
    return true;
}

enum class HandOver { sent, failed, givenBack };

// Waits, within kEndingWaitMs, for an ending first instance to be gone.
void waitForEnding(const Handle& process) {
    if (process && WaitForSingleObject(process.get(), kEndingWaitMs) == WAIT_TIMEOUT)
        VORN_TRACE(L"single instance: the ending first instance is still there after " +
                   decimalText(kEndingWaitMs / 1000) + L" s; this launch does not wait for it any longer");
}

// Writes the request and posts it. givenBack: the first instance is ending
// and did not take it (state.firstProcess has ended by then).
HandOver handOverRequest(ChannelState& state, const StringList& arguments) {
    // A creator that holds the writer lock publishes before it lets go; one
    // that could not take it may still be setting up.
    uint8_t* block = state.block.data();
    for (DWORD waited = 0; !headerPublished(block) && !closingMarked(block); waited += 10) {
        if (waited >= kSetUpWaitMs) return HandOver::failed;
        Sleep(10);
    }
    DWORD firstProcessId = readField(block, kFirstProcessIdOffset);
    DWORD receiverId = readField(block, kReceiverThreadIdOffset);
    state.message = readField(block, kHandOffMessageOffset);
    state.firstProcess =
        Handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, firstProcessId));
    if (closingMarked(block)) {
        // Ending: its end is waited for (holding the lock, so that the
        // launches behind this one wait too), then this launch starts anew.
        waitForEnding(state.firstProcess);
        return HandOver::givenBack;
    }

    if (!encodeArgumentText(arguments, block)) return HandOver::failed;
    state.taken = os::Event::open(state.name + kTakenSuffix);
    state.taken.reset();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a queue for the reply
    // The first instance may bring its window to the front in secondaryMain:
    // only a process allowed by the one in the foreground can.
    AllowSetForegroundWindow(firstProcessId);
    if (!PostThreadMessageW(receiverId, state.message, GetCurrentThreadId(), 0)) {
        // A receiver already stopped by a first instance that is ending.
        if (!closingMarked(block) || !state.firstProcess) return HandOver::failed;
        waitForEnding(state.firstProcess);
        return HandOver::givenBack;
    }

    // Hold the writer lock until the first instance has taken the request,
    // however long that takes while it runs; without its process, 10 s. Its
    // end without taking it, with the closing mark set, gives it back; so
    // does the closing mark while it ends, once it is gone or kEndingWaitMs
    // have passed.
    if (state.holdsWriterLock && state.taken) {
        if (!state.firstProcess) {
            state.taken.wait(kWriterWaitMs);
            return HandOver::sent;
        }
        HANDLE waits[2] = {state.taken.nativeHandle(), state.firstProcess.get()};
        for (;;) {
            DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kClosingPollMs);
            if (woken == WAIT_OBJECT_0 + 1) return closingMarked(block) ? HandOver::givenBack : HandOver::sent;
            if (woken != WAIT_TIMEOUT) return HandOver::sent;  // taken (or no wait possible)
            if (closingMarked(block)) {
                waitForEnding(state.firstProcess);
                // Taken just before it began to end: the answer still comes.
                return state.taken.wait(0) ? HandOver::sent : HandOver::givenBack;
            }
        }
    }
    return HandOver::sent;
}

// The process of a running first instance, from its published block; empty
// when there is none.
Handle openFirstProcess(const std::wstring& name) {
    Handle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return Handle();
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kChannelBlockSize);
    if (view == nullptr) return Handle();
    // A plain read: the interlocked one writes, which a read-only view refuses.
    DWORD id = *reinterpret_cast<volatile const DWORD*>(static_cast<uint8_t*>(view) + kFirstProcessIdOffset);
    UnmapViewOfFile(view);
    if (id == 0) return Handle();
    return Handle(OpenProcess(SYNCHRONIZE, FALSE, id));
}

// Waits for the writer lock. Another launch may hold it as long as the first
// instance takes to copy its request out: wait on while that process runs.
// False, the lock not held, when it did not come: the first instance ended
// and the lock still did not come, or no running first instance is named
// and whoever holds it kept it past the wait (the block is not touched
// without it: two launches would write it at once).
bool takeWriterLock(ChannelState& state) {
    HANDLE lock = state.writerLock.get();
    DWORD waited = WaitForSingleObject(lock, kWriterWaitMs);
    if (waited == WAIT_TIMEOUT) {
        Handle first = openFirstProcess(state.name);
        if (!first) {
            VORN_TRACE(L"single instance: the writer lock is held past " + decimalText(kWriterWaitMs / 1000) +
                       L" s and no running first instance is named");
            return false;
        }
        HANDLE waits[2] = {lock, first.get()};
        waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // Ended: its launches let go of the lock as they see that.
        if (waited == WAIT_OBJECT_0 + 1) waited = WaitForSingleObject(lock, kWriterWaitMs);
    }
    state.holdsWriterLock = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return state.holdsWriterLock;
}

}  // namespace

bool openInstanceChannel(InstanceChannel& channel, bool wanted, const std::wstring& modulePath,
                         const StringList& arguments, const HandOffTarget& target) {
    if (!wanted || modulePath.empty()) return true;
    const std::wstring name = channelName(modulePath);
    // A first instance this launch saw end while it was closing: its block
    // may still be held open by launches that have not ended yet. Its
    // process handle keeps the id from being used again meanwhile.
    bool firstEnded = false;
    Handle endedFirst;
    DWORD endedFirstId = 0;
    for (;;) {
        auto state = std::make_unique<ChannelState>();
        state->name = name;

        // One launch at a time sets the channel up or writes into it.
        state->writerLock = Handle(CreateMutexW(nullptr, FALSE, (state->name + kWriterSuffix).c_str()));
        if (state->writerLock) {
            if (!takeWriterLock(*state)) return false;
        }

        bool existed = false;
        state->block = os::SharedMemory::createOrOpen(state->name, kChannelBlockSize, existed);
        if (!state->block) {
            releaseWriterLock(*state);
            return true;  // runs as a single, unguarded instance
        }
        uint8_t* block = state->block.data();
        if (existed && firstEnded && readField(block, kFirstProcessIdOffset) == endedFirstId) {
            // Left by the instance that ended: set up anew (the lock is held).
            writeField(block, kReceiverThreadIdOffset, 0);
            existed = false;
        }
        if (!existed) {
            bool listening = startListening(*state, target);
            if (!listening) {
                // Nothing is left behind for later launches to find: the block
                // goes before the lock, so a waiting launch never opens it.
                stopReceiver(*state);
                state->shared.reset();
                state->block = os::SharedMemory();
                releaseWriterLock(*state);
                return true;
            }
            releaseWriterLock(*state);
            channel.singleInstance = true;
            channel.firstInstance = true;
            publishShared(state->shared);
            channel.state = std::move(state);
            return true;
        }
        HandOver handed = handOverRequest(*state, arguments);
        if (handed != HandOver::givenBack) {
            channel.singleInstance = true;
            releaseWriterLock(*state);
            channel.state = std::move(state);
            return handed == HandOver::sent;
        }
        endedFirstId = readField(block, kFirstProcessIdOffset);
        endedFirst = std::move(state->firstProcess);
        firstEnded = true;
        VORN_TRACE(L"single instance: the first instance is ending; this launch starts anew");
        state->block = os::SharedMemory();
        releaseWriterLock(*state);
    }
}

int32_t waitForReply(InstanceChannel& channel, bool& refused) {
    refused = false;
    ChannelState* state = channel.state.get();
    if (state == nullptr || !state->firstProcess) return 0;
    HANDLE process = state->firstProcess.get();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == state->message) {
                refused = msg.lParam == 1;
                return static_cast<int32_t>(static_cast<uint32_t>(msg.wParam));
            }
        }
        DWORD woken = MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0 + 1) continue;  // a message
        if (woken == WAIT_FAILED) WaitForSingleObject(process, 100);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) continue;
        // Ended: a reply it sent just before still counts.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == state->message) {
                refused = msg.lParam == 1;
                return static_cast<int32_t>(static_cast<uint32_t>(msg.wParam));
            }
        }
        if (!GetExitCodeProcess(process, &code)) code = 0;
        return static_cast<int32_t>(code);
    }
}

void signalInstanceReady(InstanceChannel& channel, JavaVM* vm, bool stayAttached) {
    if (!channel.firstInstance || !channel.state || !channel.state->shared) return;
    // Hand-over threads read the target only after the ready event.
    channel.state->shared->target.stayAttached = stayAttached;
    channel.state->shared->vm.store(vm);
    channel.state->shared->ready.set();
}

void closeInstanceChannel(InstanceChannel& channel, int32_t) {
    ChannelState* state = channel.state.get();
    if (state == nullptr) return;
    if (channel.firstInstance) {
        if (state->shared) stopTakingLaunches(*state->shared);
        stopReceiver(*state);
        gShared.store(nullptr);
    }
    channel.state.reset();
}

// System.exit: launches not taken yet start anew once this process is gone.
void instanceProcessExiting(int32_t) {
    Shared* shared = gShared.load();
    if (shared != nullptr) stopTakingLaunches(*shared);
}
