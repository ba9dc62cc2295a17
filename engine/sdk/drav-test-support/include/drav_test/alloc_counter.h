#pragma once
// Counts calls of the global operator new, in every form and from every thread, while a
// CountAllocations is alive. Only a binary that links the object library drav_test_alloc_counter
// has the counting allocation functions, so tests that prove a path allocates nothing each run in
// a binary of their own.

#include <cstddef>

namespace drav_test {

class CountAllocations {
  public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    // Allocations since this scope opened, including those an inner scope or another thread made
    // meanwhile.
    std::size_t count() const;

  private:
    std::size_t start_;
};

}  // namespace drav_test
