// Preloaded into a program that bench_clock_start measures: tells it how much of the
// malloc heap the program is using, on request. bench_clock_start passes one end of a
// socket in TNV_HEAP_PROBE_FD; for each byte it writes there, a thread of this library
// answers with the bytes malloc has handed out and not had back (mallinfo2: in use in
// every arena plus the blocks mapped on their own), as one 64-bit number. A thread of
// its own, because mallinfo2 takes malloc's locks and must not be called from a signal.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

void* answer(void* arg)
{
    const int fd = int(reinterpret_cast<intptr_t>(arg));
    char request;
    while (read(fd, &request, 1) == 1) {
        const struct mallinfo2 info = mallinfo2();
        const uint64_t inUse = info.uordblks + info.hblkhd;
        if (write(fd, &inUse, sizeof inUse) != sizeof inUse)
            break;
    }
    return nullptr;
}

__attribute__((constructor)) void startProbe()
{
    const char* fd = std::getenv("TNV_HEAP_PROBE_FD");
    if (!fd)
        return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, answer, reinterpret_cast<void*>(intptr_t(std::atoi(fd)))) == 0)
        pthread_detach(thread);
}

} // namespace
