// The one pool of worker threads of a search: the population's passes, the calibration's
// probes, the mending pieces and the growth trials all run on it. The workers live as long as
// the pool; the caller of each parallel_for works alongside them as thread 0, and every thread
// takes the items one at a time while any are left, so that a slow item never leaves the others
// waiting on a fixed share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kovra {

struct worker_pool;
struct worker_pool_deleter {
  void operator()(worker_pool* pool) const;  // joins the workers
};
using worker_pool_ptr = std::unique_ptr<worker_pool, worker_pool_deleter>;

// A pool of threads - 1 workers, the stop signals blocked on each (they go to the thread that
// handles them); null for one thread. Throws "Error creating thread K. Too many threads?" when
// the system refuses one.
worker_pool_ptr worker_pool_start(int32_t threads);
// The threads a parallel_for on the pool runs on, the caller's included: 1 for null.
int32_t worker_pool_threads(const worker_pool* pool);

// Calls fn(item, thread) once for every item 0..n-1, on the calling thread (thread 0) and the
// pool's workers (1..threads - 1), and returns when every item is done. The first error any
// call throws is thrown here once all are done; no error leaves a worker thread. With a null
// pool the items run on the calling thread in order.
void parallel_for(worker_pool* pool, int32_t n, const std::function<void(int32_t, int32_t)>& fn);

}  // namespace kovra
