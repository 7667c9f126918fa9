// The memory estimate: a member is a permutation of the target's vertices with its image bits; a
// worker holds a composite graph of both networks' edges, a crossover space and, with local
// search, a move space, each a few words per vertex or edge.
#include "base/memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/kovra.hpp"

namespace kovra {

memory_estimate memory_estimate_make(const memory_plan& plan) {
  const double n1 = plan.source_vertices;
  const double n2 = plan.target_vertices;
  const double edges = static_cast<double>(plan.source_edges + plan.target_edges);
  memory_estimate need;
  const double member = 4.0 * n2 + n2 / 8.0 + 128.0;
  need.population =
      member * (static_cast<double>(plan.population_size) + static_cast<double>(plan.offspring));
  double worker =
      16.0 * edges + 16.0 * static_cast<double>(plan.target_edges) + 40.0 * n2 + 9.0 * n2;
  if (plan.local_search) worker += 12.0 * n2 + 4.0 * n1;
  need.threads = worker * plan.threads;
  if (plan.dense_matrix) need.matrix = 4.0 * n1 * n2;
  // Each thread beyond the main one reserves its stack, 8 MiB by default.
  struct rlimit stack {};
  const double stack_bytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                 ? static_cast<double>(stack.rlim_cur)
                                 : 8.0 * 1024 * 1024;
  need.stacks = plan.threads > 1 ? stack_bytes * plan.threads : 0.0;
  return need;
}

namespace {

// The address space the process holds already, from /proc/self/statm (0 when unknown).
double address_space_used() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0.0;
  unsigned long long pages = 0;
  const int got = std::fscanf(file, "%llu", &pages);
  std::fclose(file);
  return got == 1 ? static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
}

// The first number in a file (0 when it cannot be read); `key` picks the line that starts with it.
double number_in(const char* path, const char* key = nullptr) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0.0;
  char line[256];
  double value = 0.0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (key != nullptr && std::strncmp(line, key, std::strlen(key)) != 0) continue;
    unsigned long long n = 0;
    if (std::sscanf(line + (key != nullptr ? std::strlen(key) : 0), "%llu", &n) == 1) {
      value = static_cast<double>(n);
    }
    break;
  }
  std::fclose(file);
  return value;
}

// What the system says a new allocation may take without swapping: MemAvailable, and what the
// cgroup's memory.max leaves above memory.current ("max" reads as no number: no limit).
memory_room system_room() {
  const double available = 1024.0 * number_in("/proc/meminfo", "MemAvailable:");
  const double cgroup_max = number_in("/sys/fs/cgroup/memory.max");
  const double cgroup_used = number_in("/sys/fs/cgroup/memory.current");
  memory_room room;
  if (available > 0.0) room = {available, "MemAvailable"};
  if (cgroup_max > 0.0) {
    const double left = cgroup_max > cgroup_used ? cgroup_max - cgroup_used : 1.0;
    char text[96];
    if (room.bytes == 0.0 || left < room.bytes) {
      room.limit = "cgroup memory.max less memory.current";
      if (available > 0.0) {
        std::snprintf(text, sizeof text, "; MemAvailable %.2f GB", available / 1e9);
        room.limit += text;
      }
      room.bytes = left;
    } else {
      std::snprintf(text, sizeof text, "; the cgroup leaves %.2f GB", left / 1e9);
      room.limit += text;
    }
  }
  return room;
}

[[noreturn]] void refuse(double need, double available, const char* limit, const char* remedy) {
  kv_fail(
      "Not enough memory: the run needs about %.2f GB, more than the %.2f GB available (%s); %s",
      need / 1e9, available / 1e9, limit, remedy);
}

}  // namespace

void memory_check(const memory_estimate& need) {
  const double total = need.population + need.threads + need.matrix;
  const char* remedy = "lower -p";
  if (need.matrix >= need.population && need.matrix >= need.threads)
    remedy = "give -d a sparse file of pairs with -z";
  else if (need.threads > need.population)
    remedy = "lower -t";
  const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
  const double physical = pages > 0 ? pages * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
  if (physical > 0.0 && total > physical) refuse(total, physical, "physical memory", remedy);
  const memory_room room = system_room();
  if (room.bytes > 0.0 && total > room.bytes) refuse(total, room.bytes, room.limit.c_str(), remedy);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double left = static_cast<double>(limit.rlim_cur) - address_space_used();
    if (total + need.stacks > left) {
      if (need.stacks > total) remedy = "lower -t";
      refuse(total + need.stacks, left, "ulimit -v", remedy);
    }
  }
}

}  // namespace kovra

namespace kovra {

memory_room memory_available() {
  memory_room room = system_room();
  const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
  const double physical = pages > 0 ? pages * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
  if (room.bytes == 0.0 && physical > 0.0) room = {physical, "physical memory"};
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double left = static_cast<double>(limit.rlim_cur) - address_space_used();
    if (room.bytes == 0.0 || left < room.bytes) room = {left > 0.0 ? left : 1.0, "ulimit -v"};
  }
  return room;
}

}  // namespace kovra
