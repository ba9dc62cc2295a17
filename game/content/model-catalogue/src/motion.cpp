/*
 * Reads the motion part of a family record from JSON and checks it against the family and the
 * model list. The work has two stages: motion_record settles shape and value types, and
 * MotionRecord::validate then applies every rule about values. Validation relies on the caller
 * having already entered the family's own model paths in the used set, since that is how a carrier
 * path that repeats one of them is caught. Each broken rule gives the same
 * ConflictingModelMetadata error, so the result does not tell which rule failed.
 */
#include "drav_model_catalogue/motion.h"

#include "drav_model_catalogue/progressive.h"
#include "reading.h"

#include <array>
#include <cmath>

namespace drav_model_catalogue {

using drav_json::Field;
using drav_json::Presence;
using drav_json::RecordReader;

namespace reading {
namespace {

// A field's position in these tables is the index its reader passes to get, so reordering a table
// without changing its reader would mix up the values.
constexpr std::array<Field, 3> kMotionFields{{
    {"format", Presence::required},
    {"carriers", Presence::required},
    {"transitions", Presence::required},
}};
constexpr std::array<Field, 6> kCarrierFields{{
    {"path", Presence::required},
    {"sha256", Presence::required},
    {"sourceTier", Presence::required},
    {"collapseCount", Presence::required},
    {"scheduleSha256", Presence::required},
    {"companionSha256", Presence::required},
}};
constexpr std::array<Field, 6> kTransitionFields{{
    {"sourceTier", Presence::required},
    {"targetTier", Presence::required},
    {"carrier", Presence::required},
    {"targetStop", Presence::required},
    {"rootMotionBound", Presence::required},
    {"proofSha256", Presence::required},
}};

std::optional<Carrier> carrier(drav_json::Value value) {
    auto reader = strict(kCarrierFields);
    if (!reader.read(value)) return std::nullopt;
    auto path = text(reader.get(0));
    auto sha = text(reader.get(1));
    auto tier = u8(reader.get(2));
    auto count = u32(reader.get(3));
    auto schedule = text(reader.get(4));
    auto companion = text(reader.get(5));
    if (!path || !sha || !tier || !count || !schedule || !companion) return std::nullopt;
    return Carrier{std::move(*path), std::move(*sha),      *tier,
                   *count,           std::move(*schedule), std::move(*companion)};
}

std::optional<Transition> transition(drav_json::Value value) {
    auto reader = strict(kTransitionFields);
    if (!reader.read(value)) return std::nullopt;
    auto source = u8(reader.get(0));
    auto target = u8(reader.get(1));
    auto along = u8(reader.get(2));
    auto stop = u32(reader.get(3));
    auto bound = number(reader.get(4));
    auto proof = text(reader.get(5));
    if (!source || !target || !along || !stop || !bound || !proof) return std::nullopt;
    return Transition{*source, *target, *along, *stop, *bound, std::move(*proof)};
}

}  // namespace

std::optional<MotionRecord> motion_record(drav_json::Value value) {
    auto reader = strict(kMotionFields);
    if (!reader.read(value)) return std::nullopt;
    MotionRecord motion;
    auto format = text(reader.get(0));
    const auto carriers = reader.get(1);
    const auto transitions = reader.get(2);
    // The sizes must be exact because the loops below fill fixed arrays of two carriers and three
    // transitions.
    if (!format || !carriers || !carriers->is_array() || carriers->size() != 2 || !transitions ||
        !transitions->is_array() || transitions->size() != 3) {
        return std::nullopt;
    }
    motion.format = std::move(*format);
    for (std::size_t c = 0; c < 2; ++c) {
        auto read = carrier((*carriers)[c]);
        if (!read) return std::nullopt;
        motion.carriers[c] = std::move(*read);
    }
    for (std::size_t t = 0; t < 3; ++t) {
        auto read = transition((*transitions)[t]);
        if (!read) return std::nullopt;
        motion.transitions[t] = std::move(*read);
    }
    return motion;
}

}  // namespace reading

namespace {

// The fixed shape of the transition at each position: source tier, target tier, carrier.
constexpr std::array<std::array<std::uint8_t, 3>, 3> kTransitionShape{{
    {0, 1, 0},
    {0, 2, 0},
    {1, 2, 1},
}};

// The position selects the required row of kTransitionShape, and collapse_count must belong to the
// carrier that row names. At position 2 the row is {1, 2, 1}, so the caller passes the count of
// carrier 1. A stop may equal the count but may not be 0.
bool transition_ok(const Transition& t, std::size_t position, std::uint32_t collapse_count) {
    const auto& shape = kTransitionShape[position];
    return t.source_tier == shape[0] && t.target_tier == shape[1] && t.carrier == shape[2] &&
           t.target_stop >= 1 && t.target_stop <= collapse_count &&
           std::isfinite(t.root_motion_bound) && t.root_motion_bound >= 0.0 &&
           t.root_motion_bound <= 2'000'000.0 && is_lower_hex_digest(t.proof_sha256);
}

}  // namespace

std::expected<void, CatalogueResidencyError> MotionRecord::validate(
    const MotionRecord& motion, const FamilyRecord& family, std::span<const RuntimeModel> models,
    UsedPathSet& used) {
    const auto refuse = [] {
        return std::unexpected(
            CatalogueResidencyError::of(CatalogueErrorKind::ConflictingModelMetadata));
    };
    if (motion.format != kMotionFormat) return refuse();
    // Starting the set with the family's three digests makes the insert in the loop refuse a
    // carrier that has the content of a family model, as well as two carriers with equal content.
    std::set<std::string_view> digests{family.models[0].sha256, family.models[1].sha256,
                                       family.models[2].sha256};
    for (std::size_t c = 0; c < 2; ++c) {
        const Carrier& carrier = motion.carriers[c];
        const RuntimeModel* entry = find_model(models, carrier.path);
        // The null test must stay first because later terms read through entry. The inserts come
        // last, so a path or digest is recorded after the other tests on this carrier have passed.
        if (entry == nullptr || carrier.source_tier != c ||
            carrier.path.size() > kMaxFamilyPathBytes || entry->format != RuntimeModelFormat::Glb ||
            carrier.sha256 != entry->sha256 || carrier.collapse_count < 1 ||
            carrier.collapse_count > kMaxCollapseCount ||
            !is_lower_hex_digest(carrier.schedule_sha256) ||
            !is_lower_hex_digest(carrier.companion_sha256) || !used.insert(carrier.path).second ||
            !digests.insert(carrier.sha256).second) {
            return refuse();
        }
    }
    // The two counts fix all three stops. With full = 100 and rest = 40, the stops must be 60 for
    // 0 to 1, 100 for 0 to 2 and 40 for 1 to 2, because 60 + 40 = 100. The motion bound of 0 to 1
    // may equal that of 0 to 2 but not exceed it.
    const std::uint32_t full = motion.carriers[0].collapse_count;
    const std::uint32_t rest = motion.carriers[1].collapse_count;
    const auto& t = motion.transitions;
    if (!transition_ok(t[0], 0, full) || !transition_ok(t[1], 1, full) ||
        !transition_ok(t[2], 2, rest)) {
        return refuse();
    }
    // Stops are at most 65,536 each, so the sum cannot wrap.
    if (t[1].target_stop != full || t[0].target_stop >= t[1].target_stop ||
        t[0].root_motion_bound > t[1].root_motion_bound ||
        t[0].target_stop + t[2].target_stop != full || t[2].target_stop != rest) {
        return refuse();
    }
    return {};
}

}  // namespace drav_model_catalogue
