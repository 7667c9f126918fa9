// The worker pool. The caller publishes a job and a new pass number under the mutex, takes items
// itself as thread 0, and then waits until every worker (threads 1..t-1) has reported back; the
// items run unlocked. The mutex also orders the workers' writes before the caller's reads after
// the pass.
#include "search/worker_pool.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <emmintrin.h>

#include "base/kovra.hpp"

namespace kovra {

struct worker_pool {
  std::mutex mutex;
  std::condition_variable wake;  // workers wait here for the next pass
  std::condition_variable done;  // the caller waits here for the last worker of a pass
  const std::function<void(int32_t, int32_t)>* job = nullptr;
  int32_t items = 0;                   // of the current pass
  std::atomic<int32_t> next{0};        // the next item of the current pass
  uint64_t pass = 0;                   // passes handed out so far
  std::atomic<uint64_t> published{0};  // pass, for the workers' look before they sleep
  std::atomic<int32_t> running{0};     // workers still busy with the current pass
  bool stop = false;
  std::vector<std::thread> workers;
  std::vector<std::exception_ptr> failures;  // per worker, the error of the current pass
};

namespace {

// Waking a sleeping thread takes tens of microseconds, more on a busy host, and a thread that
// has run out of items usually has the next pass (or the end of this one) within that time:
// so before sleeping a thread watches for it a little while.
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(100);

template <class Ready>
void watch_before_sleep(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kWatchBeforeSleep;
  do {
    for (int look = 0; look < 64; ++look) {
      if (ready()) return;
      _mm_pause();
    }
  } while (std::chrono::steady_clock::now() < until);
}

// Takes the pass's items one after another until none is left, keeping the first error of the
// thread instead of letting it leave the thread.
void take_items(const std::function<void(int32_t, int32_t)>& fn, int32_t items,
                std::atomic<int32_t>& next, int32_t k, std::exception_ptr& failure) {
  try {
    for (int32_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;)
      fn(item, k);
  } catch (...) {
    failure = std::current_exception();
  }
}

void worker_main(worker_pool* pool, int32_t k) {
  // Stop signals go to the main thread, whose handler sets the flag that every batch of moves
  // looks at.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  uint64_t seen = 0;
  for (;;) {
    watch_before_sleep([&] { return pool->published.load(std::memory_order_acquire) != seen; });
    const std::function<void(int32_t, int32_t)>* job = nullptr;
    int32_t items = 0;
    {
      std::unique_lock<std::mutex> lock(pool->mutex);
      pool->wake.wait(lock, [&] { return pool->stop || pool->pass != seen; });
      if (pool->stop) return;
      seen = pool->pass;
      job = pool->job;
      items = pool->items;
    }
    take_items(*job, items, pool->next, k, pool->failures[static_cast<std::size_t>(k - 1)]);
    // The caller either sees the count reach 0 or waits for the notice, which is given under
    // the mutex so that it cannot come between the caller's look and its wait.
    if (pool->running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(pool->mutex);
      pool->done.notify_one();
    }
  }
}

}  // namespace

void worker_pool_deleter::operator()(worker_pool* pool) const {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stop = true;
  }
  pool->wake.notify_all();
  for (std::thread& worker : pool->workers) worker.join();
  delete pool;
}

worker_pool_ptr worker_pool_start(int32_t threads) {
  if (threads <= 1) return nullptr;
  worker_pool_ptr pool(new (std::nothrow) worker_pool);
  if (!pool) kv_fail("Error allocating alignment population. Not enough memory?");
  try {
    pool->workers.reserve(static_cast<std::size_t>(threads - 1));
    pool->failures.resize(static_cast<std::size_t>(threads - 1));
  } catch (const std::bad_alloc&) {
    kv_fail("Error allocating alignment population. Not enough memory?");
  }
  for (int32_t k = 1; k < threads; ++k) {
    try {
      pool->workers.emplace_back(worker_main, pool.get(), k);
    } catch (const std::system_error&) {
      kv_fail("Error creating thread %d. Too many threads?", k);
    }
  }
  return pool;
}

int32_t worker_pool_threads(const worker_pool* pool) {
  return pool == nullptr ? 1 : static_cast<int32_t>(pool->workers.size()) + 1;
}

void parallel_for(worker_pool* pool, int32_t n, const std::function<void(int32_t, int32_t)>& fn) {
  std::exception_ptr failure;
  if (pool == nullptr) {
    std::atomic<int32_t> next{0};
    take_items(fn, n, next, 0, failure);
  } else {
    {
      std::lock_guard<std::mutex> lock(pool->mutex);
      pool->job = &fn;
      pool->items = n;
      pool->next.store(0, std::memory_order_relaxed);
      pool->running.store(static_cast<int32_t>(pool->workers.size()), std::memory_order_relaxed);
      ++pool->pass;
      pool->published.store(pool->pass, std::memory_order_release);
    }
    pool->wake.notify_all();
    take_items(fn, n, pool->next, 0, failure);
    const auto finished = [&] { return pool->running.load(std::memory_order_acquire) == 0; };
    watch_before_sleep(finished);
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->done.wait(lock, finished);
    for (std::exception_ptr& worker_failure : pool->failures) {
      if (!failure) failure = worker_failure;
      worker_failure = nullptr;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kovra
