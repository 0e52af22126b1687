#pragma once
// The threads that code items side by side, and the few synchronisation
// pieces the parallel operations share.
//
// Jobs start in the order they were submitted (one FIFO queue). The
// operations rely on that: the oldest unfinished job is always running or
// done, so a rule that lets only the oldest job pass can never leave every
// thread waiting.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TTWorkerPool {
public:
    // Starts threads workers (at least one).
    explicit TTWorkerPool(uint32_t threads);
    // Drops the jobs that have not started, waits for the running ones and
    // joins the threads.
    ~TTWorkerPool();
    TTWorkerPool(const TTWorkerPool&) = delete;
    TTWorkerPool& operator=(const TTWorkerPool&) = delete;

    // Queues a job. Jobs must not let an exception escape: a job reports its
    // failure through its own result record.
    void Submit(std::function<void()> job);
    uint32_t Size() const { return static_cast<uint32_t>(threads.size()); }

private:
    void Work();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// A flag one thread sets once and others wait for.
class TTCompletion {
public:
    // Notifies under the lock: a waiter may destroy the flag as soon as it
    // sees it set, so nothing may touch it after the lock is released.
    void Set() {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return done; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
};

// The bytes that jobs hold in memory for a consumer that takes their
// results in sequence order. A job asks before it holds more; it waits while
// the total would pass the limit, unless it is the oldest job the consumer
// has not taken yet: that one always passes, so the consumer can always go
// on and the total stays within the limit plus what the oldest job holds.
class TTInFlightBudget {
public:
    explicit TTInFlightBudget(uint64_t limitBytes) : limit(limitBytes) {}

    // Takes bytes for the job with sequence number ticket. Returns false,
    // without taking anything, once Cancel has been called.
    bool Take(uint64_t ticket, uint64_t bytes);
    // Gives back bytes taken earlier.
    void Give(uint64_t bytes);
    // The consumer has taken every job before ticket.
    void SetOldest(uint64_t ticket);
    // Wakes every waiting job and refuses every later Take.
    void Cancel();

    uint64_t Held() const {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    const uint64_t limit;
    uint64_t held = 0;
    uint64_t oldest = 0;
    bool cancelled = false;
};

// The default number of threads: the online processors, lowered so that
// workers each needing workerBytes stay under a quarter of physicalBytes
// (never below 1). A physicalBytes of 0 (unknown) puts no limit.
uint32_t DefaultThreadCount(uint32_t processors, uint64_t physicalBytes, uint64_t workerBytes);
