#pragma once
// Motion records of progressive families: two carriers with collapse schedules and the three
// transitions that say how far along a carrier one tier turns into a coarser one.

#include "drav_model_catalogue/residency.h"

#include <array>
#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace drav_model_catalogue {

struct FamilyRecord;

// Model paths used by the families of one document, borrowed from the records.
using UsedPathSet = std::set<std::string_view>;

struct Carrier {
    std::string path;
    std::string sha256;
    std::uint8_t source_tier = 0;
    std::uint32_t collapse_count = 0;
    std::string schedule_sha256;
    std::string companion_sha256;

    friend bool operator==(const Carrier&, const Carrier&) = default;
};

struct Transition {
    std::uint8_t source_tier = 0;
    std::uint8_t target_tier = 0;
    std::uint8_t carrier = 0;
    std::uint32_t target_stop = 0;
    double root_motion_bound = 0.0;
    std::string proof_sha256;

    friend bool operator==(const Transition&, const Transition&) = default;
};

inline constexpr std::string_view kMotionFormat = "drav-ordered-morph-family-v1";
inline constexpr std::uint32_t kMaxCollapseCount = 65'536;

struct MotionRecord {
    std::string format;
    std::array<Carrier, 2> carriers;
    std::array<Transition, 3> transitions;

    // Adds both carrier paths to `used` on success; every failure is ConflictingModelMetadata.
    static std::expected<void, CatalogueResidencyError> validate(
        const MotionRecord& motion, const FamilyRecord& family,
        std::span<const RuntimeModel> models, UsedPathSet& used);

    friend bool operator==(const MotionRecord&, const MotionRecord&) = default;
};

// What motion_transition answers: the carrier's path, the transition's bound and stop.
struct MotionTransition {
    std::string_view carrier_path;
    double root_motion_bound = 0.0;
    std::uint32_t target_stop = 0;

    friend bool operator==(const MotionTransition&, const MotionTransition&) = default;
};

}  // namespace drav_model_catalogue
