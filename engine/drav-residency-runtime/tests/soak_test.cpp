// Thousands of frames of random request, cancel, forget, retain, release and pin churn over fakes
// that sleep at random on the worker threads. After teardown nothing may be left: no upload, no
// resident, no reserved byte.

#include "broker_fakes.h"

#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

namespace {

using namespace drav_residency_test;

// Each frame plays zero to three random actions, then steps the session once and checks both
// budgets against their limits. The handles and pins live in plain lists, so later actions hit
// them in whatever state the workers and frames have brought them to. The leftovers are counted
// only after the inner scope has torn the fixture down.
TEST(ResidencySoak, RandomChurnLeavesNothingBehind) {
    constexpr std::uint32_t kResources = 24;
    std::vector<std::shared_ptr<const ResourceSpec>> specs;
    for (std::uint32_t id = 1; id <= kResources; ++id) {
        const std::string bytes = "resource " + std::to_string(id);
        std::vector<std::uint32_t> deps;
        // Dependencies point to lower ids that are not multiples of three, so the graph has no
        // cycle and is one level deep: 9 needs 7 and 5, and those need nothing. Ids 12 and 24 are
        // blobs, and their list is dropped below.
        if (id > 4 && id % 3 == 0) deps = {id - 2, id - 4};
        const std::uint32_t storage = id % 4 == 0 ? kStorageBlob : kStorageModel;
        // Models run from 210'000 bytes (id 1) to 430'000 (id 23), 5'760'000 together. That is
        // well above the 2 MiB device budget set below, so they cannot all be resident at once.
        const std::uint64_t device = storage == kStorageBlob ? 0 : 200'000 + 10'000 * id;
        specs.push_back(spec_with(id, storage, bytes, 96, device,
                                  storage == kStorageBlob ? std::vector<std::uint32_t>{} : deps));
    }
    ResidencyBudget budget = test_budget();
    budget.workers = 2;
    budget.memory_bytes = 8 << 20;  // staging of 1 MiB per upload keeps eviction busy
    budget.device_bytes = 2 << 20;
    budget.promotion_bytes_per_frame = 300'000;
    budget.request_slots = 24;
    budget.retain_slots = 12;
    // These pointers are declared outside the scope so that the counters can still be read once
    // the fixture is gone.
    std::shared_ptr<Budget> memory;
    std::shared_ptr<Budget> device;
    std::shared_ptr<Budget> pins;
    std::shared_ptr<PromotionScript> script;
    std::shared_ptr<FakeLoader> loader;
    {
        SessionFixture f(specs, budget);
        script = f.script;
        loader = f.loader;
        memory = f.state().memory_budget();
        device = f.state().device_budget();
        pins = f.state().pin_budget();
        // The stored text must be the one each spec was built from above.
        for (std::uint32_t id = 1; id <= kResources; ++id)
            f.put(id, "resource " + std::to_string(id));
        f.loader->script = [](const ResourceSpec& spec)
            -> std::optional<std::expected<std::unique_ptr<PreparedValue>, ResourceError>> {
            // One generator per worker thread, so no lock is needed. It is seeded once, by the
            // first resource that thread prepares.
            thread_local drav_test::SplitMix64 random{spec.id.get()};
            std::this_thread::sleep_for(std::chrono::microseconds(random.below(200)));
            // An empty answer leaves the value to the loader's own path; the script adds only the
            // delay.
            return std::nullopt;
        };

        // The seed is fixed, yet two runs can differ: later draws depend on the list lengths, and
        // these depend on which calls succeeded while the workers ran.
        drav_test::SplitMix64 random{2026};
        std::vector<RequestHandle> requests;
        std::vector<RetainHandle> retains;
        std::vector<AdapterPin> held_pins;
        std::uint64_t accepted = 0;
        for (int frame = 0; frame < 10'000; ++frame) {
            const int actions = random.between(0, 3);
            for (int a = 0; a < actions; ++a) {
                // Two of the seven values make a request, so that requests outnumber each other
                // kind of action.
                switch (random.below(7)) {
                    case 0:
                    case 1: {
                        const auto id = random.between<std::uint32_t>(1, kResources);
                        auto request = f.client->request(
                            rid(id), RequestOptions{
                                         .deadline = f.now + 50'000,
                                         .retry_failed = random.below(2) == 0,
                                         .priority = static_cast<std::uint8_t>(random.below(256))});
                        if (request) {
                            requests.push_back(*request);
                            ++accepted;
                        }
                        break;
                    }
                    case 2:
                        if (!requests.empty())
                            (void)f.client->cancel(requests[random.below(requests.size())]);
                        break;
                    case 3:
                        if (!requests.empty()) {
                            const std::size_t i = random.below(requests.size());
                            // Unlike cancel, forget has to succeed for every handle still listed,
                            // whatever state its request is in. The erase below keeps a handle
                            // from being forgotten twice.
                            ASSERT_TRUE(f.client->forget(requests[i]).has_value());
                            requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
                        }
                        break;
                    case 4:
                        if (!requests.empty()) {
                            // A retain may be refused here; only granted ones are kept, so the
                            // release in case 5 can insist on success.
                            if (auto r = f.client->retain(requests[random.below(requests.size())]))
                                retains.push_back(*r);
                        }
                        break;
                    case 5:
                        if (!retains.empty()) {
                            const std::size_t i = random.below(retains.size());
                            ASSERT_TRUE(f.client->release(retains[i]).has_value());
                            retains.erase(retains.begin() + static_cast<std::ptrdiff_t>(i));
                        }
                        break;
                    case 6:
                        // With retains at hand, half the draws try a new pin and the other half
                        // drop a held one. Without retains, the draw goes straight to dropping.
                        if (!retains.empty() && random.below(2) == 0) {
                            // Pins are kept apart from their retains, so case 5 may release a
                            // retain while a pin taken through it is still held.
                            if (auto pin = f.driver->pin_adapter(
                                    retains[random.below(retains.size())], 464))
                                held_pins.push_back(std::move(*pin));
                        } else if (!held_pins.empty()) {
                            held_pins.erase(
                                held_pins.begin() +
                                static_cast<std::ptrdiff_t>(random.below(held_pins.size())));
                        }
                        break;
                }
            }
            ASSERT_TRUE(f.step().has_value());
            // Give the workers time now and then, so that frames see jobs finish mid-churn.
            if (frame % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_LE(memory->used(), memory->limit());
            ASSERT_LE(device->used(), device->limit());
        }
        const ResidencyMetrics m = *f.client->metrics();
        // Refused requests must not be counted.
        EXPECT_EQ(m.requests, accepted);
        // These lower bounds show that the churn really reached promotion, eviction, cancellation
        // and missed deadlines; without them an idle run would pass.
        EXPECT_GT(m.promotions, 0u);
        EXPECT_GT(m.evictions, 0u);
        EXPECT_GT(m.cancels, 0u);
        EXPECT_GT(m.deadline_misses, 0u);
        EXPECT_GT(loader->prepares.load(), 0);
        std::printf("requests %llu, promotions %llu, evictions %llu, failures %llu\n",
                    static_cast<unsigned long long>(m.requests),
                    static_cast<unsigned long long>(m.promotions),
                    static_cast<unsigned long long>(m.evictions),
                    static_cast<unsigned long long>(m.failures));
        // Only the pins are given back by hand. Requests and retains still listed are left as they
        // are, so the teardown has to clear what they hold.
        held_pins.clear();
    }
    EXPECT_EQ(script->live_uploads, 0);
    EXPECT_EQ(script->live_residents, 0);
    EXPECT_EQ(memory->used(), 0u);
    EXPECT_EQ(device->used(), 0u);
    EXPECT_EQ(pins->used(), 0u);
}

}  // namespace
