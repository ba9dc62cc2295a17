// 8 threads reserve and release at random in one budget, and through source memory; at the end
// every byte is back. Built with ThreadSanitizer, which fails the run on any data race.

#include "drav_residency/budget.h"
#include "drav_residency/source_memory_owner.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A SplitMix64 step. The state belongs to the caller, so each thread draws from its own without
// any sharing.
std::uint64_t next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

// The exit status is 0 for a good run, 1 when bytes or source reservations are left over, and 2
// when nothing was refused. Going above the limit aborts at once.
int main() {
    constexpr int kThreads = 8;
    constexpr int kOperations = 1'000'000;
    constexpr std::uint64_t kLimit = 1'000'000;
    auto budget = drav_residency::Budget::create(kLimit);
    drav_residency::SourceMemoryOwner owner(budget);
    std::vector<std::thread> threads;
    // Sized before the threads start, so it never reallocates. Each thread writes only its own
    // element, and the sum is taken after the joins.
    std::vector<std::uint64_t> refused(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::uint64_t state = 0x5eed0000u + static_cast<std::uint64_t>(t);
            // These die with the thread's function, so after the joins every slot has returned its
            // bytes. All 128 slots at about 20'000 bytes each would need some 2.5 million, which
            // makes refusals certain to be common.
            std::vector<drav_residency::Reservation> held(16);
            for (int i = 0; i < kOperations; ++i) {
                const std::uint64_t r = next(state);
                auto& slot = held[r % held.size()];
                // An amount of zero marks a free slot, and a draw of zero bytes below leaves it
                // free.
                if (slot.amount() != 0) {
                    slot.reset();
                } else if ((r >> 8) % 64 == 0) {
                    // Held only until the end of this branch. The 1 is added because a reservation
                    // of zero bytes is an error.
                    auto source = owner.handle()->reserve(1 + (r >> 16) % 4096);
                    if (!source) ++refused[static_cast<std::size_t>(t)];
                } else {
                    auto reservation = budget->reserve((r >> 16) % 40'000);
                    if (reservation)
                        slot = std::move(*reservation);
                    else
                        ++refused[static_cast<std::size_t>(t)];
                }
                if (budget->used() > kLimit) {
                    std::fprintf(stderr, "used %llu above the limit\n",
                                 static_cast<unsigned long long>(budget->used()));
                    std::abort();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::uint64_t total_refused = 0;
    for (auto r : refused)
        total_refused += r;
    std::printf("used after the run: %llu, refused reservations: %llu\n",
                static_cast<unsigned long long>(budget->used()),
                static_cast<unsigned long long>(total_refused));
    if (budget->used() != 0 || owner.outstanding() != 0) return 1;
    // The run must have hit the limit, or it proved nothing about the refusal path.
    return total_refused == 0 ? 2 : 0;
}
