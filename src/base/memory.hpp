// The memory a run will take, estimated from the network sizes and the options before anything
// large is allocated, and the memory it may take: the physical memory, the memory the system says
// is available (MemAvailable), what a cgroup limit leaves, and any address-space limit
// (ulimit -v). A run that would not fit stops before any work with a message giving both figures
// and the option to change, instead of growing until the kernel ends it.
#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// The sizes the estimate depends on.
struct memory_plan {
  int32_t source_vertices = 0;
  int64_t source_edges = 0;
  int32_t target_vertices = 0;
  int64_t target_edges = 0;
  int32_t population_size = 0;
  int32_t offspring = 0;
  int32_t threads = 1;
  bool local_search = false;
  bool dense_matrix = false;  // the similarities as 4 N1 N2 bytes
};

// The bytes of each part, rounded down where unsure: a run is refused only when even the
// estimate does not fit.
struct memory_estimate {
  double population = 0.0;  // the members and child slots (-p)
  double threads = 0.0;     // each worker's scratch spaces (-t)
  double matrix = 0.0;      // a dense similarity matrix (-d)
  double stacks = 0.0;      // the workers' stacks: address space, not memory
};

memory_estimate memory_estimate_make(const memory_plan& plan);

// Throws an error "Not enough memory: the run needs about X GB, more than the Y GB available
// (physical memory | MemAvailable | cgroup memory.max ... | ulimit -v); lower -p" (or "-t", or
// "give -d a sparse file of pairs with -z") and exit status 1 when the estimate exceeds what is
// available.
void memory_check(const memory_estimate& need);

// The memory the process may still take now, as the tightest of the limits above says; bytes is
// 0 when none is known. `limit` names it ("MemAvailable", "cgroup memory.max less memory.current
// (MemAvailable 12.40 GB)", ...), giving the other figure when both are known.
struct memory_room {
  double bytes = 0.0;
  std::string limit;
};
memory_room memory_available();

}  // namespace kovra
