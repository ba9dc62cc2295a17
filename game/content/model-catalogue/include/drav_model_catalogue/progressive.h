#pragma once
// Progressive level-of-detail families: three catalogue GLB tiers with their step bounds,
// bounding box, switching policy, render authority and optional motion. Admission checks each
// family against the catalogue and the other families and gives it an identity (SHA-256 of its
// canonical compact JSON) and a bounding radius.

#include "drav_model_catalogue/motion.h"
#include "drav_model_catalogue/residency.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_model_catalogue {

inline constexpr std::string_view kFamilyFormat = "drav-progressive-mesh-v1";
inline constexpr std::string_view kCoordinateSpace = "identity-node-object-v1";
inline constexpr std::size_t kMaxFamilies = 85;
inline constexpr std::size_t kMaxFamilyPathBytes = 240;

struct FamilyModel {
    std::string path;
    std::string sha256;
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;

    friend bool operator==(const FamilyModel&, const FamilyModel&) = default;
};

struct FamilyTier {
    std::string parent_sha256;
    double root_displacement_bound = 0.0;
    std::string correspondence_sha256;
    std::optional<std::string> companion_sha256;

    friend bool operator==(const FamilyTier&, const FamilyTier&) = default;
};

struct Bounds {
    std::array<double, 3> minimum{};
    std::array<double, 3> maximum{};

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Policy {
    double enter_pixels = 0.0;
    double exit_pixels = 0.0;
    double transition_seconds = 0.0;

    friend bool operator==(const Policy&, const Policy&) = default;
};

struct ShipAuthority {
    std::string manifest_path;
    std::string manifest_sha256;
    std::string artifact_id;
    std::string resource_id;

    friend bool operator==(const ShipAuthority&, const ShipAuthority&) = default;
};

struct RuntimeLodAuthority {
    enum class Kind : std::uint8_t { Static, Ship };
    Kind kind = Kind::Static;
    ShipAuthority ship;  // meaningful for Ship only

    friend bool operator==(const RuntimeLodAuthority&, const RuntimeLodAuthority&) = default;
};

struct FamilyRecord {
    std::string format;
    std::string coordinate_space;
    std::array<FamilyModel, 3> models;
    std::array<FamilyTier, 2> tiers;
    Bounds bounds;
    Policy policy;
    RuntimeLodAuthority authority;
    std::optional<MotionRecord> motion;

    friend bool operator==(const FamilyRecord&, const FamilyRecord&) = default;
};

struct RuntimeLodFamily {
    FamilyRecord record;
    drav_core::sha256::Digest identity{};
    double radius = 0.0;

    std::array<std::string_view, 3> paths() const noexcept;
    std::array<double, 2> root_errors() const noexcept;
    std::optional<std::array<std::string_view, 2>> motion_paths() const noexcept;
    // The first transition from `source` to `target`; none without motion or a match.
    std::optional<MotionTransition> motion_transition(std::uint8_t source,
                                                      std::uint8_t target) const noexcept;
};

// The radius factor 1 + 2^-49.
inline constexpr double kRadiusScale = 1.0000000000000018;

std::expected<void, CatalogueResidencyError> validate_policy(const Policy& policy);
std::expected<void, CatalogueResidencyError> validate_authority(const FamilyRecord& family);

// Admits the records in document order against the catalogue's models (ascending by path).
std::expected<std::vector<RuntimeLodFamily>, CatalogueResidencyError> admit(
    std::span<const RuntimeModel> models, std::span<const FamilyRecord> records);

// The family's canonical compact JSON, the bytes its identity hashes.
std::string canonical_form(const FamilyRecord& family);
// A 64-bit float as the canonical form writes it ("1.0", "0.00001", "1e+16", "-0.0").
std::string canonical_float(double value);
// sqrt of the squared extents' sum, computed with two hypot steps, times kRadiusScale.
double family_radius(const Bounds& bounds) noexcept;

}  // namespace drav_model_catalogue
