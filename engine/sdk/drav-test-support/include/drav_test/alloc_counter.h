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

// What a scope counts while one std::vector<int>(100) is made on the heap and escapes: the vector
// and its elements, at least 2, wherever the counting allocation functions are the ones this
// binary calls. A binary that proves a path allocates nothing checks with it that its count of 0
// means something.
std::size_t allocations_of_an_escaping_vector();

}  // namespace drav_test
