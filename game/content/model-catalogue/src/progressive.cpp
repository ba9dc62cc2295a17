/*
 * Reads progressive model families from JSON, validates them, and gives each accepted one a digest
 * and a bounding radius. Data passes through two stages: reading::family_record checks shape and
 * types, then admit checks values, order and agreement with the model list. While admit runs, one
 * set of used paths is shared by all records, so no model or carrier path can serve twice. The
 * digest is taken over the text canonical_form writes, which makes that writer and canonical_float
 * part of a family's identity.
 */
#include "drav_model_catalogue/progressive.h"

#include "drav_core/bits.h"
#include "drav_json/writer.h"
#include "reading.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace drav_model_catalogue {

// The bit pattern is 1 + 2^-49, a factor just above 1. Pinning the bits stops a change to the
// literal from silently altering every radius.
static_assert(drav_core::bit_cast<std::uint64_t>(kRadiusScale) == 0x3FF0000000000008ull);

using drav_json::Field;
using drav_json::Presence;
using drav_json::RecordReader;
using drav_json::UnknownKeys;

namespace reading {
namespace {

// The readers below fetch fields by their position in these tables, so a table and the get indices
// that use it must change together.
constexpr std::array<Field, 8> kFamilyFields{{
    {"format", Presence::required},
    {"coordinateSpace", Presence::required},
    {"models", Presence::required},
    {"tiers", Presence::required},
    {"bounds", Presence::required},
    {"policy", Presence::required},
    {"authority", Presence::required},
    {"motion", Presence::optional},
}};
constexpr std::array<Field, 4> kModelFields{{
    {"path", Presence::required},
    {"sha256", Presence::required},
    {"vertices", Presence::required},
    {"triangles", Presence::required},
}};
constexpr std::array<Field, 4> kTierFields{{
    {"parentSha256", Presence::required},
    {"rootDisplacementBound", Presence::required},
    {"correspondenceSha256", Presence::required},
    {"companionSha256", Presence::optional},
}};
constexpr std::array<Field, 2> kBoundsFields{{
    {"minimum", Presence::required},
    {"maximum", Presence::required},
}};
constexpr std::array<Field, 3> kPolicyFields{{
    {"enterPixels", Presence::required},
    {"exitPixels", Presence::required},
    {"transitionSeconds", Presence::required},
}};
constexpr std::array<Field, 1> kStaticFields{{{"kind", Presence::required}}};
constexpr std::array<Field, 5> kShipFields{{
    {"kind", Presence::required},
    {"manifestPath", Presence::required},
    {"manifestSha256", Presence::required},
    {"artifactID", Presence::required},
    {"resourceID", Presence::required},
}};

std::optional<FamilyModel> family_model(drav_json::Value value) {
    auto reader = strict(kModelFields);
    if (!reader.read(value)) return std::nullopt;
    auto path = text(reader.get(0));
    auto sha = text(reader.get(1));
    auto vertices = u32(reader.get(2));
    auto triangles = u32(reader.get(3));
    if (!path || !sha || !vertices || !triangles) return std::nullopt;
    return FamilyModel{std::move(*path), std::move(*sha), *vertices, *triangles};
}

std::optional<FamilyTier> family_tier(drav_json::Value value) {
    auto reader = strict(kTierFields);
    if (!reader.read(value)) return std::nullopt;
    auto parent = text(reader.get(0));
    auto bound = number(reader.get(1));
    auto correspondence = text(reader.get(2));
    if (!parent || !bound || !correspondence) return std::nullopt;
    FamilyTier tier{std::move(*parent), *bound, std::move(*correspondence), std::nullopt};
    // The field stays empty when the reader yields no value. Whether a companion is required or
    // forbidden depends on the authority, which validate_authority decides later.
    if (const auto companion = reader.get(3)) {
        if (!companion->is_string()) return std::nullopt;
        tier.companion_sha256 = std::string(companion->string());
    }
    return tier;
}

// Takes the optional that a reader returns, so callers can pass it on unchecked. A missing value,
// a non-array, a length other than three or a non-numeric element all give none.
std::optional<std::array<double, 3>> triple(const std::optional<drav_json::Value>& value) {
    if (!value || !value->is_array() || value->size() != 3) return std::nullopt;
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto x = number((*value)[i]);
        if (!x) return std::nullopt;
        out[i] = *x;
    }
    return out;
}

std::optional<RuntimeLodAuthority> authority(drav_json::Value value) {
    if (!value.is_object()) return std::nullopt;
    // The kind is looked up before any record is read because it decides which field table
    // applies.
    const auto kind = value.find("kind");
    if (!kind || !kind->is_string()) return std::nullopt;
    if (kind->string() == "static-render-v1") {
        // Other keys of a static authority are ignored; "kind" itself must still be single.
        RecordReader reader(kStaticFields, UnknownKeys::skip, drav_json::ArrayForm::refuse);
        if (!reader.read(value)) return std::nullopt;
        return RuntimeLodAuthority{};
    }
    if (kind->string() != "ship-render-v1") return std::nullopt;
    auto reader = strict(kShipFields);
    if (!reader.read(value)) return std::nullopt;
    RuntimeLodAuthority out{RuntimeLodAuthority::Kind::Ship, {}};
    // Index 0 is the kind, already matched above, so the ship fields begin at 1.
    auto path = text(reader.get(1));
    auto sha = text(reader.get(2));
    auto artifact = text(reader.get(3));
    auto resource = text(reader.get(4));
    if (!path || !sha || !artifact || !resource) return std::nullopt;
    out.ship = {std::move(*path), std::move(*sha), std::move(*artifact), std::move(*resource)};
    return out;
}

}  // namespace

// Any failure in a nested part discards the whole record. Ranges, digests and links between the
// parts are not examined here; check_family does that.
std::optional<FamilyRecord> family_record(drav_json::Value value) {
    auto reader = strict(kFamilyFields);
    if (!reader.read(value)) return std::nullopt;
    FamilyRecord family;
    auto format = text(reader.get(0));
    auto space = text(reader.get(1));
    if (!format || !space) return std::nullopt;
    family.format = std::move(*format);
    family.coordinate_space = std::move(*space);
    const auto models = reader.get(2);
    if (!models || !models->is_array() || models->size() != 3) return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k) {
        auto model = family_model((*models)[k]);
        if (!model) return std::nullopt;
        family.models[k] = std::move(*model);
    }
    const auto tiers = reader.get(3);
    if (!tiers || !tiers->is_array() || tiers->size() != 2) return std::nullopt;
    for (std::size_t k = 0; k < 2; ++k) {
        auto tier = family_tier((*tiers)[k]);
        if (!tier) return std::nullopt;
        family.tiers[k] = std::move(*tier);
    }
    {
        auto bounds = strict(kBoundsFields);
        // The dereference relies on bounds being a required field, which the successful read above
        // has established. The same holds for policy and authority below.
        if (!bounds.read(*reader.get(4))) return std::nullopt;
        const auto minimum = triple(bounds.get(0));
        const auto maximum = triple(bounds.get(1));
        if (!minimum || !maximum) return std::nullopt;
        family.bounds = {*minimum, *maximum};
    }
    {
        auto policy = strict(kPolicyFields);
        if (!policy.read(*reader.get(5))) return std::nullopt;
        const auto enter = number(policy.get(0));
        const auto exit = number(policy.get(1));
        const auto seconds = number(policy.get(2));
        if (!enter || !exit || !seconds) return std::nullopt;
        family.policy = {*enter, *exit, *seconds};
    }
    auto owner = authority(*reader.get(6));
    if (!owner) return std::nullopt;
    family.authority = std::move(*owner);
    // Motion is the one optional field: without it the family is still complete, but if it is
    // given and malformed the whole family is refused.
    if (const auto motion = reader.get(7)) {
        auto record = motion_record(*motion);
        if (!record) return std::nullopt;
        family.motion = std::move(*record);
    }
    return family;
}

}  // namespace reading

namespace {

CatalogueResidencyError conflicting() {
    return CatalogueResidencyError::of(CatalogueErrorKind::ConflictingModelMetadata);
}

// Both ends are included. NaN and the infinities fail, whatever the limits.
bool in_range(double value, double low, double high) noexcept {
    return std::isfinite(value) && value >= low && value <= high;
}

// Accepts 1 to 128 characters. A slash is allowed anywhere and segments are not examined, unlike
// in manifest_path_ok.
bool id_text(std::string_view text) noexcept {
    if (text.empty() || text.size() > 128) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool manifest_path_ok(std::string_view path) noexcept {
    // 13 is the length of ".runtime.json", so anything shorter could not end with it.
    if (path.size() < 13 || path.size() > kMaxFamilyPathBytes) return false;
    if (path.find('/') == std::string_view::npos || !path.starts_with("models/") ||
        !path.ends_with(".runtime.json")) {
        return false;
    }
    std::size_t start = 0;
    // Walks the path one segment at a time, with the text after the last slash as the final
    // segment. "models/a/b.runtime.json" is checked as "models", "a" and "b.runtime.json".
    // "models//b.runtime.json" fails on its empty segment, and "models/../b.runtime.json" on "..".
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
            if (!ok) return false;
        }
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Applies the rules for one family and stops at the first failure. Accepted paths are added to
// used as it goes, so after a refusal the set may hold part of this family; admit then drops the
// set along with its whole result.
std::expected<void, CatalogueResidencyError> check_family(const FamilyRecord& family,
                                                          std::span<const RuntimeModel> models,
                                                          UsedPathSet& used) {
    if (family.format != kFamilyFormat || family.coordinate_space != kCoordinateSpace) {
        return std::unexpected(conflicting());
    }
    const auto& m = family.models;
    if (m[0].sha256 == m[1].sha256 || m[0].sha256 == m[2].sha256 || m[1].sha256 == m[2].sha256) {
        return std::unexpected(conflicting());
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const FamilyModel& model = m[k];
        const RuntimeModel* entry = find_model(models, model.path);
        // The null test guards the reads through entry. The insert is last, so a path is recorded
        // once the model has passed the other tests, and it fails if this or an earlier family
        // already holds the path.
        if (entry == nullptr || entry->format != RuntimeModelFormat::Glb ||
            model.path.size() > kMaxFamilyPathBytes || model.sha256 != entry->sha256 ||
            model.vertices < 3 || model.vertices > 2'000'000 || model.triangles < 1 ||
            model.triangles > 2'000'000 || !used.insert(model.path).second) {
            return std::unexpected(conflicting());
        }
        // The first model has no predecessor. For the others, tiers[k - 1] describes the step from
        // model k - 1 to model k, and its parent digest must name that previous model.
        if (k == 0) continue;
        const FamilyModel& previous = m[k - 1];
        const FamilyTier& step = family.tiers[k - 1];
        // Triangles must fall strictly, while vertices may stay equal. Triangle counts of 1000,
        // 400 and 100 pass, but 1000, 400 and 400 fail at the last model.
        if (model.triangles >= previous.triangles || model.vertices > previous.vertices ||
            model.sha256 == previous.sha256 || step.parent_sha256 != previous.sha256 ||
            !is_lower_hex_digest(step.correspondence_sha256) ||
            !in_range(step.root_displacement_bound, 0.0, 2'000'000.0) ||
            (step.companion_sha256 && !is_lower_hex_digest(*step.companion_sha256))) {
            return std::unexpected(conflicting());
        }
    }
    // The coarser tier may not claim a smaller displacement bound than the finer one; equal bounds
    // pass.
    if (family.tiers[0].root_displacement_bound > family.tiers[1].root_displacement_bound) {
        return std::unexpected(conflicting());
    }
    // A box may be flat on one or two axes but not shrink to a point. From (0, 0, 0) to (2, 0, 0)
    // passes because one axis has length.
    bool extent = false;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double low = family.bounds.minimum[axis];
        const double high = family.bounds.maximum[axis];
        if (!in_range(low, -1'000'000.0, 1'000'000.0) ||
            !in_range(high, -1'000'000.0, 1'000'000.0) || low > high) {
            return std::unexpected(conflicting());
        }
        extent = extent || high > low;
    }
    if (!extent) return std::unexpected(conflicting());
    // This must follow the model loop, because MotionRecord::validate compares carrier paths with
    // the model paths entered in used there.
    if (family.motion) {
        if (auto checked = MotionRecord::validate(*family.motion, family, models, used); !checked) {
            return checked;
        }
    }
    if (auto checked = validate_policy(family.policy); !checked) return checked;
    return validate_authority(family);
}

// Goes through canonical_float so that the digits, which feed the family digest, are fixed here
// and do not depend on the writer's own number format.
void write_float(drav_json::Writer& writer, double value) {
    writer.number_text(canonical_float(value));
}

void write_model(drav_json::Writer& w, const FamilyModel& model) {
    w.begin_object();
    w.key("path");
    w.string(model.path);
    w.key("sha256");
    w.string(model.sha256);
    w.key("vertices");
    w.unsigned_integer(model.vertices);
    w.key("triangles");
    w.unsigned_integer(model.triangles);
    w.end_object();
}

void write_tier(drav_json::Writer& w, const FamilyTier& tier) {
    w.begin_object();
    w.key("parentSha256");
    w.string(tier.parent_sha256);
    w.key("rootDisplacementBound");
    write_float(w, tier.root_displacement_bound);
    w.key("correspondenceSha256");
    w.string(tier.correspondence_sha256);
    // The key is written even without a companion, with null as its value. Leaving it out would
    // change the digest of every family that has none.
    w.key("companionSha256");
    if (tier.companion_sha256) {
        w.string(*tier.companion_sha256);
    } else {
        w.null();
    }
    w.end_object();
}

void write_triple(drav_json::Writer& w, const std::array<double, 3>& values) {
    w.begin_array();
    for (double v : values)
        write_float(w, v);
    w.end_array();
}

void write_motion(drav_json::Writer& w, const MotionRecord& motion) {
    w.begin_object();
    w.key("format");
    w.string(motion.format);
    w.key("carriers");
    w.begin_array();
    for (const Carrier& c : motion.carriers) {
        w.begin_object();
        w.key("path");
        w.string(c.path);
        w.key("sha256");
        w.string(c.sha256);
        w.key("sourceTier");
        w.unsigned_integer(c.source_tier);
        w.key("collapseCount");
        w.unsigned_integer(c.collapse_count);
        w.key("scheduleSha256");
        w.string(c.schedule_sha256);
        w.key("companionSha256");
        w.string(c.companion_sha256);
        w.end_object();
    }
    w.end_array();
    w.key("transitions");
    w.begin_array();
    for (const Transition& t : motion.transitions) {
        w.begin_object();
        w.key("sourceTier");
        w.unsigned_integer(t.source_tier);
        w.key("targetTier");
        w.unsigned_integer(t.target_tier);
        w.key("carrier");
        w.unsigned_integer(t.carrier);
        w.key("targetStop");
        w.unsigned_integer(t.target_stop);
        w.key("rootMotionBound");
        write_float(w, t.root_motion_bound);
        w.key("proofSha256");
        w.string(t.proof_sha256);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

}  // namespace

// Formats a finite double as the shortest digits that read back to the same value, always with a
// decimal point in plain notation. Infinity and NaN have no exponent part to parse, so they must
// not be passed; admit validates every number before it gets here.
std::string canonical_float(double value) {
    // Zero is handled apart so that its sign survives. A bound of -0.0 passes a range test that
    // starts at 0.0, yet it is written differently and so gives a different digest.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = text.front() == '-';
    const std::size_t e_at = text.find('e');
    std::string digits;
    // Collects the digits without sign or point: "-1.25e+01" gives "125". The point is placed
    // again below from the exponent.
    for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    // std::from_chars accepts a leading minus but not a plus, so a plus has to be skipped or the
    // parse would fail and leave the exponent at 0.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    std::string out = negative ? "-" : "";
    // Exponents from -5 to 15 are written in plain notation and all others in scientific. Moving
    // either limit changes the text, and with it the digest, of values near it.
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            // 0.05 arrives as digits "5" with exponent -2, so one zero goes in before the digit.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // The exponent plus one is the number of digits before the point. 1500 has digits "15"
            // and exponent 3, so it is padded to four digits and becomes "1500.0". 1234.5 has
            // digits "12345" and the same exponent, so it is split after the fourth digit.
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
        return out;
    }
    out += digits.front();
    // A single digit gets no point here, so 1e16 becomes "1e+16" and not "1.0e+16".
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    // std::to_string drops the zero padding std::to_chars gives the exponent: "1.5e-07" becomes
    // "1.5e-7".
    out += std::to_string(std::abs(exponent));
    return out;
}

// Writes the record in one fixed key order, whatever order the source document had. This text is
// hashed into the family digest, so any change to a key, its order or a number's form changes the
// digests of existing families.
std::string canonical_form(const FamilyRecord& family) {
    std::string out;
    drav_json::Writer w(out);
    w.begin_object();
    w.key("format");
    w.string(family.format);
    w.key("coordinateSpace");
    w.string(family.coordinate_space);
    w.key("models");
    w.begin_array();
    for (const FamilyModel& model : family.models)
        write_model(w, model);
    w.end_array();
    w.key("tiers");
    w.begin_array();
    for (const FamilyTier& tier : family.tiers)
        write_tier(w, tier);
    w.end_array();
    w.key("bounds");
    w.begin_object();
    w.key("minimum");
    write_triple(w, family.bounds.minimum);
    w.key("maximum");
    write_triple(w, family.bounds.maximum);
    w.end_object();
    w.key("policy");
    w.begin_object();
    w.key("enterPixels");
    write_float(w, family.policy.enter_pixels);
    w.key("exitPixels");
    write_float(w, family.policy.exit_pixels);
    w.key("transitionSeconds");
    write_float(w, family.policy.transition_seconds);
    w.end_object();
    w.key("authority");
    w.begin_object();
    w.key("kind");
    // A static authority writes its kind alone; the ship fields are not part of its text or its
    // digest.
    if (family.authority.kind == RuntimeLodAuthority::Kind::Static) {
        w.string("static-render-v1");
    } else {
        const ShipAuthority& ship = family.authority.ship;
        w.string("ship-render-v1");
        w.key("manifestPath");
        w.string(ship.manifest_path);
        w.key("manifestSha256");
        w.string(ship.manifest_sha256);
        w.key("artifactID");
        w.string(ship.artifact_id);
        w.key("resourceID");
        w.string(ship.resource_id);
    }
    w.end_object();
    // Absent motion leaves the key out altogether, unlike an absent tier companion, which is
    // written as null.
    if (family.motion) {
        w.key("motion");
        write_motion(w, *family.motion);
    }
    w.end_object();
    return out;
}

// Gives the radius of a sphere around the origin, not around the box's centre, that reaches the
// box's farthest corner. On each axis the bound with the larger magnitude counts. For a minimum of
// (-3, -1, 0) and a maximum of (2, 4, 12) the extents are 3, 4 and 12, so the result is 13 times
// kRadiusScale, which leaves a small margin above the computed length.
double family_radius(const Bounds& bounds) noexcept {
    std::array<double, 3> extent{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        extent[axis] = std::max(std::abs(bounds.minimum[axis]), std::abs(bounds.maximum[axis]));
    }
    return std::hypot(std::hypot(extent[0], extent[1]), extent[2]) * kRadiusScale;
}

// Requires 0 < enter < exit <= 16 and a transition of 0.05 to 1 second, both included. The seconds
// need no separate finiteness test, because NaN fails both comparisons and infinity fails the
// upper one.
std::expected<void, CatalogueResidencyError> validate_policy(const Policy& policy) {
    const bool ok = std::isfinite(policy.enter_pixels) && std::isfinite(policy.exit_pixels) &&
                    policy.exit_pixels <= 16.0 && policy.enter_pixels < policy.exit_pixels &&
                    policy.enter_pixels > 0.0 && policy.transition_seconds >= 0.05 &&
                    policy.transition_seconds <= 1.0;
    if (!ok) return std::unexpected(conflicting());
    return {};
}

// The authority decides about the tier companions: a static family may have none, and a ship
// family needs both. A record with exactly one companion is therefore refused under either kind.
std::expected<void, CatalogueResidencyError> validate_authority(const FamilyRecord& family) {
    const auto& tiers = family.tiers;
    if (family.authority.kind == RuntimeLodAuthority::Kind::Static) {
        if (tiers[0].companion_sha256 || tiers[1].companion_sha256) {
            return std::unexpected(conflicting());
        }
        return {};
    }
    const ShipAuthority& ship = family.authority.ship;
    if (!manifest_path_ok(ship.manifest_path) || !is_lower_hex_digest(ship.manifest_sha256) ||
        !id_text(ship.artifact_id) || !id_text(ship.resource_id)) {
        return std::unexpected(conflicting());
    }
    // The directory with its slash must be a proper prefix of the tier-0 path.
    const std::string_view manifest = ship.manifest_path;
    // A slash is certain to be found, because manifest_path_ok requires one. For
    // "models/a/b.runtime.json" the directory is "models/a/", so a tier-0 path "models/a/c.glb"
    // passes and "models/ab/c.glb" does not. Keeping the slash is what tells these two apart.
    const std::string_view directory = manifest.substr(0, manifest.rfind('/') + 1);
    const std::string_view tier0 = family.models[0].path;
    if (!(tier0.size() > directory.size() && tier0.starts_with(directory))) {
        return std::unexpected(conflicting());
    }
    // The digest form of each companion was already tested in check_family, so presence is all
    // that remains to be checked.
    if (!tiers[0].companion_sha256 || !tiers[1].companion_sha256) {
        return std::unexpected(conflicting());
    }
    return {};
}

// Accepts all records or none: the first failure returns its error and drops the families built so
// far. An empty list succeeds with an empty result. The models must be ascending by path, as
// find_model requires.
std::expected<std::vector<RuntimeLodFamily>, CatalogueResidencyError> admit(
    std::span<const RuntimeModel> models, std::span<const FamilyRecord> records) {
    if (records.size() > kMaxFamilies) {
        return std::unexpected(CatalogueResidencyError::of(CatalogueErrorKind::InvalidModelCount));
    }
    // Declared outside the loop so that a path used by one family, as a model or as a motion
    // carrier, is refused in every later one.
    UsedPathSet used;
    std::vector<RuntimeLodFamily> families;
    families.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FamilyRecord& family = records[i];
        // Tier-0 paths must ascend strictly by bytes, so a given set of families has a single
        // accepted order. Two records with the same first path fail here, before the used set is
        // consulted.
        if (i > 0 && !(std::string_view(records[i - 1].models[0].path) <
                       std::string_view(family.models[0].path))) {
            return std::unexpected(conflicting());
        }
        if (auto checked = check_family(family, models, used); !checked) {
            return std::unexpected(checked.error());
        }
        // This follows validation because canonical_form and family_radius expect finite numbers.
        // Hashing the canonical text and not the source means that spacing and key order in the
        // document do not affect the digest.
        RuntimeLodFamily admitted{family, drav_core::sha256::digest(canonical_form(family)),
                                  family_radius(family.bounds)};
        families.push_back(std::move(admitted));
    }
    return families;
}

// The views point into this family's record, so they must not outlive it or be kept across a
// change to its paths. The same applies to motion_paths and to the path motion_transition returns.
std::array<std::string_view, 3> RuntimeLodFamily::paths() const noexcept {
    return {record.models[0].path, record.models[1].path, record.models[2].path};
}

// Entry 0 is the bound for model 1 and entry 1 the bound for model 2; model 0 has no entry.
std::array<double, 2> RuntimeLodFamily::root_errors() const noexcept {
    return {record.tiers[0].root_displacement_bound, record.tiers[1].root_displacement_bound};
}

std::optional<std::array<std::string_view, 2>> RuntimeLodFamily::motion_paths() const noexcept {
    if (!record.motion) return std::nullopt;
    return std::array<std::string_view, 2>{record.motion->carriers[0].path,
                                           record.motion->carriers[1].path};
}

// Finds the transition for an exact pair of tiers. An admitted family with motion has 0 to 1, 0 to
// 2 and 1 to 2, so a reversed pair such as 1 to 0, or two equal tiers, gives none, just as a
// family without motion does.
std::optional<MotionTransition> RuntimeLodFamily::motion_transition(
    std::uint8_t source, std::uint8_t target) const noexcept {
    if (!record.motion) return std::nullopt;
    for (const Transition& t : record.motion->transitions) {
        if (t.source_tier != source || t.target_tier != target) continue;
        // Validation fixed every transition's carrier to 0 or 1.
        if (t.carrier > 1) return std::nullopt;
        // The stop counts along the carrier named here, so path and stop belong together: 0 to 1
        // and 0 to 2 share carrier 0 at different stops, while 1 to 2 uses carrier 1.
        return MotionTransition{record.motion->carriers[t.carrier].path, t.root_motion_bound,
                                t.target_stop};
    }
    return std::nullopt;
}

}  // namespace drav_model_catalogue
