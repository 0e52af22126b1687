/*
 * Worker threads take jobs from one shared queue, and a byte budget holds back jobs whose results
 * would use too much memory. Submit, shutdown and the calls that release waiters change state
 * under a mutex and notify after unlocking, so blocked threads recheck their condition. The
 * default thread count comes from processors and memory.
 */
#include "core/WorkerPool.h"

#include "platform/Platform.h"

TTWorkerPool::TTWorkerPool(uint32_t count) {
    if (count == 0) count = 1;
    threads.reserve(count);
    for (uint32_t i = 0; i < count; ++i) threads.emplace_back([this] { Work(); });
}

TTWorkerPool::~TTWorkerPool() {
    {
        // Set under the lock, so no worker can test the old value and then sleep through the
        // notification.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
}

void TTWorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(job));
    }
    wake.notify_one();
}

void TTWorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        // Runs unlocked, so other workers can take jobs meanwhile.
        job();
    }
}

bool TTInFlightBudget::Take(uint64_t ticket, uint64_t bytes) {
    std::unique_lock<std::mutex> guard(lock);
    // With a limit of 100 and 90 held, a Take of 20 waits until held falls to 80, its ticket
    // becomes the oldest, or Cancel is called.
    changed.wait(guard, [&] { return cancelled || ticket <= oldest || held + bytes <= limit; });
    if (cancelled) return false;
    held += bytes;
    return true;
}

void TTInFlightBudget::Give(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock);
        held = bytes < held ? held - bytes : 0;
    }
    changed.notify_all();
}

void TTInFlightBudget::SetOldest(uint64_t ticket) {
    {
        std::lock_guard<std::mutex> guard(lock);
        oldest = ticket;
    }
    changed.notify_all();
}

void TTInFlightBudget::Cancel() {
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
    }
    changed.notify_all();
}

uint32_t DefaultThreadCount(uint32_t processors, uint64_t physicalBytes, uint64_t workerBytes) {
    uint32_t n = processors == 0 ? 1 : processors;
    if (physicalBytes != 0 && workerBytes != 0) {
        // With 16 GB, 1 GB per worker and 8 processors, fit is 4 and wins.
        uint64_t fit = physicalBytes / 4 / workerBytes;
        if (fit < n) n = static_cast<uint32_t>(fit);
    }
    return n == 0 ? 1 : n;
}
