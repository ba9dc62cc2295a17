#pragma once
// Counts calls of the global operator new while a CountAllocations is alive. The test binary
// that links alloc_counter.cpp replaces the global allocation functions.

#include <cstddef>

namespace drav_protocol_test {

class CountAllocations {
  public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    std::size_t count() const;

  private:
    std::size_t start_;
};

}  // namespace drav_protocol_test
