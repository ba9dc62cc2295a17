/*
 * Builds the inputs that the sector tests share, inline so that several test files can include
 * them. model makes a resource with fixed sizes, manifest_of turns a list of them into a manifest,
 * and base_for uses both to declare the models of a plan. That plan comes from the candidate that
 * rift prepares out of the package. Budget shares one byte counter with the reservations it hands
 * out, and each gives its bytes back when destroyed.
 */
#pragma once
// Small manifests, a counting source budget and the packaged rift-crucible candidate for the
// sector binding, rebase, retirement and upkeep tests.

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_sector_residency.h"
#include "drav_residency/manifest.h"
#include "drav_residency/source_memory.h"

#include "catalogue_fixture.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace drav_game_product_test {

using drav_game_product::GameArenaCandidate;
using drav_game_product::SectorModelPlan;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;

inline ResourceId id(std::uint32_t value) {
    // The value must be one that try_new accepts, as the result is dereferenced without a check.
    return *ResourceId::try_new(value);
}

// Each model with its own digest, so that content keys tell models apart.
inline ResourceSpec model(std::uint32_t resource, const std::string& path) {
    // The id fills the first four bytes, lowest byte first, and the rest stay zero: 11 gives 0b 00
    // 00 00, and 300 gives 2c 01 00 00.
    drav_core::sha256::Digest digest{};
    for (std::size_t i = 0; i < 4; ++i)
        digest[i] = static_cast<std::uint8_t>(resource >> (8 * i));
    return ResourceSpec{id(resource),
                        drav_residency::ResourceSource::try_new(18, path),
                        digest,
                        drav_residency::kStorageModel,
                        drav_residency::kFormatDefault,
                        100,
                        1000,
                        1000,
                        {}};
}

inline ResourceManifest manifest_of(std::vector<ResourceSpec> specs) {
    auto manifest = ResourceManifest::try_new(std::move(specs));
    EXPECT_TRUE(manifest.has_value());
    // value() throws if the specs were refused, so a bad list ends the test here.
    return manifest.value();
}

inline drav_presentation::AssetLocator locator(const std::string& path) {
    return *drav_presentation::AssetLocator::try_new(path);
}

// A budget that grants every reservation and counts the bytes still held.
class Budget final : public drav_residency::SourceMemoryBudget {
  public:
    std::expected<std::unique_ptr<drav_residency::SourceMemoryReservation>, ResourceError> reserve(
        std::uint64_t bytes) override {
        held_->fetch_add(bytes);
        return std::make_unique<Reservation>(held_, bytes);
    }
    std::uint64_t held() const { return held_->load(); }

  private:
    class Reservation final : public drav_residency::SourceMemoryReservation {
      public:
        // Shares ownership of the counter, so a reservation may outlive the Budget that made it.
        Reservation(std::shared_ptr<std::atomic<std::uint64_t>> held, std::uint64_t bytes)
            : held_(std::move(held)), bytes_(bytes) {}
        ~Reservation() override { held_->fetch_sub(bytes_); }
        std::uint64_t bytes() const noexcept override { return bytes_; }

      private:
        std::shared_ptr<std::atomic<std::uint64_t>> held_;
        std::uint64_t bytes_;
    };
    // Atomic because reservations may be made or released on a rebase worker while the test reads
    // held.
    std::shared_ptr<std::atomic<std::uint64_t>> held_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

inline std::unique_ptr<GameArenaCandidate> rift() {
    const std::string bytes =
        drav_test::read_file(package_dir() / "Maps" / "rift-crucible.runtime-arena.json");
    auto candidate =
        drav_game_product::GameArenaOwner::prepare_candidate(bytes_of(bytes), std::nullopt);
    EXPECT_TRUE(candidate.has_value());
    return std::move(*candidate);
}

// A base manifest that declares every model the plan uses, from id 11 upwards.
inline ResourceManifest base_for(const SectorModelPlan& plan) {
    std::vector<ResourceSpec> specs;
    for (std::size_t i = 0; i < plan.resources.size(); ++i) {
        // Ids follow the order of the plan's resources: the first gets 11, the third 13.
        specs.push_back(
            model(static_cast<std::uint32_t>(11 + i), std::string(plan.resources[i].as_str())));
    }
    return manifest_of(std::move(specs));
}

}  // namespace drav_game_product_test
