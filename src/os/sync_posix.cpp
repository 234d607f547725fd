// Linux half of the owning handles: process-local events and POSIX shared
// memory.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

#include "os/os.h"
#include "os/sync.h"

namespace os {

// ---- Event -----------------------------------------------------------------
namespace {
struct EventState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t signalled;
    bool manualReset = true;
    bool set = false;
};

timespec deadlineAfter(uint32_t milliseconds) {
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}
}  // namespace

void Event::close() {
    auto* state = static_cast<EventState*>(handle_);
    if (state != nullptr) {
        pthread_cond_destroy(&state->signalled);
        pthread_mutex_destroy(&state->mutex);
        delete state;
    }
    handle_ = nullptr;
}

Event Event::create(bool manualReset, const std::wstring& name) {
    Event event;
    if (!name.empty()) return event;  // no named events here
    auto* state = new EventState;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&state->signalled, &attributes);
    pthread_condattr_destroy(&attributes);
    state->manualReset = manualReset;
    event.handle_ = state;
    return event;
}

Event Event::open(const std::wstring&) { return Event(); }

void Event::set() {
    auto* state = static_cast<EventState*>(handle_);
    if (state == nullptr) return;
    pthread_mutex_lock(&state->mutex);
    state->set = true;
    if (state->manualReset)
        pthread_cond_broadcast(&state->signalled);
    else
        pthread_cond_signal(&state->signalled);
    pthread_mutex_unlock(&state->mutex);
}

void Event::reset() {
    auto* state = static_cast<EventState*>(handle_);
    if (state == nullptr) return;
    pthread_mutex_lock(&state->mutex);
    state->set = false;
    pthread_mutex_unlock(&state->mutex);
}

bool Event::wait(uint32_t milliseconds) {
    auto* state = static_cast<EventState*>(handle_);
    if (state == nullptr) return false;
    timespec deadline = deadlineAfter(milliseconds == kWaitForever ? 0 : milliseconds);
    pthread_mutex_lock(&state->mutex);
    while (!state->set) {
        if (milliseconds == kWaitForever) {
            pthread_cond_wait(&state->signalled, &state->mutex);
        } else if (pthread_cond_timedwait(&state->signalled, &state->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    bool signalled = state->set;
    if (signalled && !state->manualReset) state->set = false;
    pthread_mutex_unlock(&state->mutex);
    return signalled;
}

// ---- SharedMemory ----------------------------------------------------------
void SharedMemory::close() {
    if (view_ != nullptr) munmap(view_, size_);
    // The creator removes the name; those who opened it keep their mapping.
    if (created_ && !name_.empty()) shm_unlink(name_.c_str());
    view_ = nullptr;
    mapping_ = nullptr;
    size_ = 0;
    created_ = false;
    name_.clear();
}

SharedMemory SharedMemory::createOrOpen(const std::wstring& name, size_t size, bool& existed) {
    SharedMemory memory;
    existed = false;
    std::string path = "/" + toUtf8(name);
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) return memory;
    struct stat st;
    if ((!existed && ftruncate(fd, static_cast<off_t>(size)) != 0) || fstat(fd, &st) != 0 ||
        static_cast<size_t>(st.st_size) < size) {
        if (!existed) shm_unlink(path.c_str());
        ::close(fd);
        return memory;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        if (!existed) shm_unlink(path.c_str());
        return memory;
    }
    memory.view_ = view;
    memory.size_ = size;
    memory.created_ = !existed;
    memory.name_ = path;
    return memory;
}

}  // namespace os
