/*
 * Picks the local lights that count most at the eye and writes them, with a 16 × 16 horizontal
 * grid of light lists, into a uniform block. A build gathers candidates, scores them by intensity
 * and distance, sorts them and keeps as many as the tier allows. Given last frame's selection, it
 * favours the lights already chosen by 9 to 8 and fades lights around a swap so that it doesn't
 * pop. The kept lights are then binned into cells and the selection is saved for the next frame.
 * The working arrays are static, so builds must not overlap.
 */
#include "scene/local_lighting.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "scene/camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace drav_native {
namespace {

// Multiples of these two offset the float words in light_hash, so equal values in different fields
// don't cancel under XOR.
constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kDelta = 0xd1b54a32d192ed03ULL;
// One sixteenth, matching the 16 cells per side that cell_index and bin_light assume; they have to
// change together.
constexpr float kCellFraction = 0.0625F;
constexpr float kMinimumCellSize = 16.0F;
static_assert(drav_core::bit_cast<std::uint32_t>(kCellFraction) == 0x3d800000U);
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumCellSize) == 0x41800000U);

bool finite_light3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Lights that fail this are skipped, while a local light that fails well_formed makes the whole
// build fail. The kind test relies on the local kinds being numbered up to kHostLightSpot.
bool is_local(const HostLightRecord& light) {
    return light.host_kind <= kHostLightSpot && std::isfinite(light.range) && light.range > 0.0F;
}

// Keeps NaN out of the bounds and negative light out of the block. A spot needs a nonzero
// direction, because write_light_entry divides by its length, and a cone cosine strictly between 0
// and 1; other kinds must carry exactly 0.
bool well_formed(const HostLightRecord& light) {
    if (!finite_light3(light.position) || !finite_light3(light.color)) return false;
    if (light.color[0] < 0.0F || light.color[1] < 0.0F || light.color[2] < 0.0F) return false;
    if (!std::isfinite(light.intensity) || light.intensity < 0.0F) return false;
    if (light.host_kind == kHostLightSpot) {
        const float* d = light.direction;
        if (!finite_light3(d) || (d[0] == 0.0F && d[1] == 0.0F && d[2] == 0.0F)) return false;
        return light.outer_cone_cosine > 0.0F && light.outer_cone_cosine < 1.0F;
    }
    return light.outer_cone_cosine == 0.0F;
}

// The score is intensity × 1048576 / (d² / range² + 1), with range² raised to at least 1.
// Intensity 1 scores 1048576 at the light and 524288 at a distance equal to its range. An integer
// key lets the later 8 to 9 comparisons be exact.
std::uint32_t rank_key(const HostLightRecord& light, const float eye[3]) {
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(eye[i]) - static_cast<double>(light.position[i]);
        d2 += d * d;
    }
    const double range = light.range;
    const double score = static_cast<double>(light.intensity) * 1048576.0 /
                         (d2 / std::max(range * range, 1.0) + 1.0);
    // Written as a negation so that NaN, for instance from a non-finite eye, also gives 0.
    if (!(score > 0.0)) return 0;
    // Intensities of 4096 and more can reach this cap near the light; lights tied there are
    // ordered by identity.
    if (score >= 4294967295.0) return 4294967295U;
    return static_cast<std::uint32_t>(drav_core::numeric::f64_to_u64_saturating(score + 0.5));
}

std::uint64_t bits(float value) {
    return drav_core::bit_cast<std::uint32_t>(value);
}

// Colour and intensity are left out, so a flickering light keeps its signature and the fades carry
// on. A light that moves or turns changes the signature, which drops the history for that frame.
std::uint64_t light_hash(const HostLightRecord& light) {
    const std::uint64_t words[10] = {
        light.identity,
        (static_cast<std::uint64_t>(light.priority) << 32) | light.host_kind,
        bits(light.position[0]) + kGamma,
        bits(light.position[1]) + 2 * kGamma,
        bits(light.position[2]) + 3 * kGamma,
        bits(light.direction[0]) + kDelta,
        bits(light.direction[1]) + 2 * kDelta,
        bits(light.direction[2]) + 3 * kDelta,
        bits(light.range) + 4 * kGamma,
        bits(light.outer_cone_cosine) + 4 * kDelta,
    };
    std::uint64_t h = 0;
    for (const std::uint64_t word : words)
        h ^= local_lighting_mix(word);
    return h;
}

// Priority decides first, then the key, then the lower identity. Candidates have unique
// identities, so no two tie and the scene's list order has no influence.
bool ranks_before(const RankedLight& a, const RankedLight& b) {
    if (a.light->priority != b.light->priority) return a.light->priority > b.light->priority;
    if (a.biased_key != b.biased_key) return a.biased_key > b.biased_key;
    return a.light->identity < b.light->identity;
}

// Candidates and both orderings, kept off the stack of the caller's frame.
struct BuildScratch {
    RankedLight candidates[kLocalLightingMaxCandidates];
    RankedLight unbiased[kLocalLightingMaxCandidates];
    // The first n entries become the selection and receive their weights and partners in place.
    RankedLight biased[kLocalLightingMaxCandidates];
    // Marks last frame's slots already matched this frame, so two newcomers can't fade in against
    // the same displaced light.
    std::uint8_t claimed[kLocalLightingMaxSelected];
    LocalLightingSelection next;
};

const RankedLight* find_candidate(const RankedLight* list, std::uint32_t count,
                                  std::uint32_t identity) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i].light->identity == identity) return &list[i];
    return nullptr;
}

bool in_first(const RankedLight* list, std::uint32_t n, std::uint32_t identity) {
    return find_candidate(list, n, identity) != nullptr;
}

void end_fade(RankedLight* light) {
    // A lower weight is kept, since a fade-out may have set it just before.
    light->weight = std::min(light->weight, 1.0F);
    light->fading_in = 0;
    light->partner = 0;
}

// Fades a newcomer in against the light it displaced. With a its own key and b the partner's, the
// weight is 0 up to 8a = 9b, where the swap happens, and full from 8a = 10b. For b = 800, a = 900
// gives 0, a = 950 gives (7600 - 7200) / 800 = 0.5, and a = 1000 ends the fade.
void apply_fade_in(RankedLight* light, const RankedLight* candidates, std::uint32_t count,
                   LocalLightingTelemetry* t) {
    const RankedLight* partner = find_candidate(candidates, count, light->partner);
    const std::int64_t a = light->raw_key;
    // Keys compare only within one priority, and a partner key of 0 would be a zero divisor below,
    // so the fade ends at once.
    if (partner == nullptr || partner->light->priority != light->light->priority ||
        partner->raw_key == 0) {
        end_fade(light);
        return;
    }
    const std::int64_t b = partner->raw_key;
    if (9 * b >= 8 * a) {
        light->weight = 0.0F;
        ++t->fade_in;
        return;
    }
    if (8 * a >= 10 * b) {
        end_fade(light);
        return;
    }
    const float w = static_cast<float>(8 * a - 9 * b) / static_cast<float>(b);
    // The minimum lets the lower weight win when the light is also fading out.
    light->weight = std::min(light->weight, w);
    ++t->fade_in;
}

// The local lights of the view, ranked at the eye; no value when a light is malformed, repeated
// or one too many.
std::optional<std::uint32_t> gather_candidates(RankedLight* candidates, const LocalLightsView& view,
                                               const HostCamera& camera) {
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < view.count; ++i) {
        const HostLightRecord* light = view.items[i];
        if (light == nullptr || !is_local(*light)) continue;
        if (!well_formed(*light) || count == kLocalLightingMaxCandidates) return std::nullopt;
        // Slots and partners are looked up by identity, so a repeated one would make those lookups
        // ambiguous.
        if (find_candidate(candidates, count, light->identity) != nullptr) return std::nullopt;
        // The entry points at the host's record, which must stay in place until the build ends.
        // Weight starts at 1, and a build without history leaves it there.
        candidates[count++] = RankedLight{light, rank_key(*light, camera.eye), 0, 1.0F, 0, 0};
    }
    return count;
}

// XOR and sum ignore order, so the same lights listed differently keep their signature. Using
// both, plus the count, makes it harder for different sets to match.
std::uint64_t candidate_signature(const RankedLight* candidates, std::uint32_t count) {
    std::uint64_t x = 0;
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t h = light_hash(*candidates[i].light);
        x ^= h;
        sum += h;
    }
    return local_lighting_mix(x) ^ local_lighting_mix(sum) ^ local_lighting_mix(count);
}

// Last frame's selection carries over only for the same tier and the same candidate set.
const LocalLightingSelection* carried_selection(const LocalLightingSelection* s, std::uint32_t tier,
                                                std::uint64_t signature) {
    // The count check also bounds the later loops over the record's arrays.
    const bool transitions = s != nullptr && s->valid != 0 &&
                             s->count <= kLocalLightingMaxSelected && s->tier == tier &&
                             s->signature == signature;
    return transitions ? s : nullptr;
}

std::int32_t previous_slot(const LocalLightingSelection* previous, std::uint32_t identity) {
    if (previous == nullptr) return -1;
    for (std::uint32_t k = 0; k < previous->count; ++k)
        if (previous->identities[k] == identity) return static_cast<std::int32_t>(k);
    return -1;
}

// Sorts the candidates twice: by their plain keys, and with last frame's lights favoured.
void rank_candidates(BuildScratch& scratch, RankedLight* candidates, std::uint32_t count,
                     const LocalLightingSelection* previous) {
    for (std::uint32_t i = 0; i < count; ++i) {
        RankedLight& c = candidates[i];
        // Plain keys are scaled by 8 so that a favoured one can take 9 without fractions. A held
        // light with key 800 scores 7200 and keeps its place until a rival passes 900.
        c.biased_key = static_cast<std::uint64_t>(c.raw_key) * 8;
        scratch.unbiased[i] = c;
        if (previous_slot(previous, c.light->identity) >= 0)
            c.biased_key = static_cast<std::uint64_t>(c.raw_key) * 9;
        scratch.biased[i] = c;
    }
    sortRankedLights(scratch.unbiased, count);
    sortRankedLights(scratch.biased, count);
}

// The orderings the transition steps read; the first n of `selected` are kept.
struct Ranking {
    const RankedLight* candidates;
    std::uint32_t count;
    const RankedLight* unbiased;
    RankedLight* selected;
    std::uint32_t n;
    const LocalLightingSelection* previous;
};

// The strongest light of the same priority that the plain order has and the selection lacks.
const RankedLight* first_unselected_rival(const Ranking& r, const RankedLight& l) {
    // The plain order is sorted, so the first match is the strongest.
    for (std::uint32_t k = 0; k < r.count; ++k) {
        const RankedLight& e = r.unbiased[k];
        if (e.light->priority == l.light->priority && !in_first(r.selected, r.n, e.light->identity))
            return &e;
    }
    return nullptr;
}

// A light kept only by last frame's favour fades out as its rival's score overtakes it.
void fade_out_held_light(const Ranking& r, RankedLight& l, LocalLightingTelemetry& t) {
    ++t.hysteresis;
    const std::int64_t a = l.raw_key;
    const RankedLight* competitor = first_unselected_rival(r, l);
    // The weight falls from 1 at equal keys to 0 at 8b = 9a, where the rival is about to take the
    // place. For a = 800, b = 850 gives (7200 - 6800) / 800 = 0.5 and b = 900 gives 0.
    if (competitor != nullptr && a != 0 && a < competitor->raw_key) {
        const std::int64_t b = competitor->raw_key;
        l.weight =
            8 * b >= 9 * a ? 0.0F : static_cast<float>(9 * a - 8 * b) / static_cast<float>(a);
    }
    if (l.weight < 1.0F) ++t.fade_out;
}

void continue_held_light(const Ranking& r, RankedLight& l, std::int32_t slot,
                         LocalLightingTelemetry& t) {
    // A light within the first n of the plain order holds its place without favour and needs no
    // fade-out.
    if (!in_first(r.unbiased, r.n, l.light->identity)) fade_out_held_light(r, l, t);
    // A fade-in begun in an earlier frame continues against the same partner until apply_fade_in
    // ends it.
    if (r.previous->fading_in[slot] != 0) {
        l.fading_in = 1;
        l.partner = r.previous->partners[slot];
        apply_fade_in(&l, r.candidates, r.count, &t);
    }
}

// A newcomer takes over the slot of the strongest light it displaced; -1 when it displaced none.
std::int32_t displaced_slot(const Ranking& r, const RankedLight& l, const std::uint8_t* claimed,
                            const RankedLight** displaced_light) {
    std::int32_t best = -1;
    const RankedLight* best_light = nullptr;
    for (std::uint32_t k = 0; k < r.previous->count; ++k) {
        if (claimed[k] != 0) continue;
        // Slots are claimed in selection order, so a light that is still selected may not have
        // claimed its own yet; it was not displaced.
        if (in_first(r.selected, r.n, r.previous->identities[k])) continue;
        const RankedLight* displaced =
            find_candidate(r.unbiased, r.count, r.previous->identities[k]);
        if (displaced == nullptr || displaced->light->priority != l.light->priority) continue;
        if (best_light == nullptr || ranks_before(*displaced, *best_light)) {
            best = static_cast<std::int32_t>(k);
            best_light = displaced;
        }
    }
    *displaced_light = best_light;
    return best;
}

// Needs a non-null previous selection and a sorted `selected`. Kept lights continue their fades,
// and newcomers are paired with the lights they pushed out.
void apply_transitions(const Ranking& r, std::uint8_t* claimed, LocalLightingTelemetry& t) {
    std::memset(claimed, 0, kLocalLightingMaxSelected);
    for (std::uint32_t i = 0; i < r.n; ++i) {
        RankedLight& l = r.selected[i];
        const std::int32_t slot = previous_slot(r.previous, l.light->identity);
        if (slot >= 0) {
            claimed[slot] = 1;
            continue_held_light(r, l, slot, t);
            continue;
        }
        const RankedLight* displaced = nullptr;
        const std::int32_t best = displaced_slot(r, l, claimed, &displaced);
        // With nothing displaced there is no key to fade against, so the light appears at full
        // weight.
        if (best < 0) continue;
        claimed[best] = 1;
        l.fading_in = 1;
        l.partner = displaced->light->identity;
        apply_fade_in(&l, r.candidates, r.count, &t);
    }
}

// The horizontal extent of the selected lights' influence.
struct LightBounds {
    float min_x = 0.0F;
    float min_z = 0.0F;
    float max_x = 0.0F;
    float max_z = 0.0F;
};

void write_light_entry(LocalLightEntry& entry, const HostLightRecord& light, float weight) {
    entry.position_range[0] = light.position[0];
    entry.position_range[1] = light.position[1];
    entry.position_range[2] = light.position[2];
    entry.position_range[3] = light.range;
    entry.color_intensity[0] = light.color[0];
    entry.color_intensity[1] = light.color[1];
    entry.color_intensity[2] = light.color[2];
    // The fade weight is folded into the intensity, so the entry needs no field for it.
    entry.color_intensity[3] = light.intensity * weight;
    // Other kinds keep the zeros from the clear in build, so a nonzero cone value marks a spot.
    if (light.host_kind == kHostLightSpot) {
        const float* d = light.direction;
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        entry.direction_cone[0] = d[0] / length;
        entry.direction_cone[1] = d[1] / length;
        entry.direction_cone[2] = d[2] / length;
        entry.direction_cone[3] = light.outer_cone_cosine;
    }
}

LightBounds write_light_entries(LocalLightingUniform* u, const RankedLight* selected,
                                std::uint32_t n) {
    LightBounds b;
    for (std::uint32_t i = 0; i < n; ++i) {
        const HostLightRecord& light = *selected[i].light;
        write_light_entry(u->lights[i], light, selected[i].weight);
        const float lx = light.position[0] - light.range;
        const float lz = light.position[2] - light.range;
        const float hx = light.position[0] + light.range;
        const float hz = light.position[2] + light.range;
        // The first light sets the bounds outright; starting from the zero defaults would stretch
        // the grid to the world origin.
        b.min_x = i == 0 ? lx : std::min(b.min_x, lx);
        b.min_z = i == 0 ? lz : std::min(b.min_z, lz);
        b.max_x = i == 0 ? hx : std::max(b.max_x, hx);
        b.max_z = i == 0 ? hz : std::max(b.max_z, hz);
    }
    return b;
}

// Cells are square, sized from the longer side and rounded up so that 16 of them cover it. An
// extent of 400 gives 25, 401 gives 26, and 100 gives 7, raised to 16.
float grid_cell_size(const LightBounds& b) {
    return std::max(std::ceil(std::max(b.max_x - b.min_x, b.max_z - b.min_z) * kCellFraction),
                    kMinimumCellSize);
}

// The clamp matters at the far edge: with an extent of 400 and cells of 25, offset 400 divides to
// 16, one past the last cell.
int cell_index(float offset, float cell) {
    const float c = std::floor(offset / cell);
    return c < 0.0F ? 0 : (c > 15.0F ? 15 : drav_core::numeric::f32_to_i32_saturating(c));
}

// Lists light i in every cell its range reaches, up to the per-cluster budget.
void bin_light(LocalLightingUniform* u, const HostLightRecord& light, std::uint32_t i,
               const LightBounds& b, float cell, std::uint32_t per_cluster,
               LocalLightingTelemetry& t) {
    const float px = light.position[0];
    const float pz = light.position[2];
    const float r = light.range;
    const int x0 = cell_index(px - r - b.min_x, cell);
    const int x1 = cell_index(px + r - b.min_x, cell);
    const int z0 = cell_index(pz - r - b.min_z, cell);
    const int z1 = cell_index(pz + r - b.min_z, cell);
    for (int cz = z0; cz <= z1; ++cz) {
        for (int cx = x0; cx <= x1; ++cx) {
            const float left = b.min_x + static_cast<float>(cx) * cell;
            const float top = b.min_z + static_cast<float>(cz) * cell;
            // Nearest point of the cell to the light. Measuring to it drops corner cells that the
            // bounding square covers but the circle misses; height plays no part.
            const float nx = std::min(std::max(px, left), left + cell);
            const float nz = std::min(std::max(pz, top), top + cell);
            const float dx = px - nx;
            const float dz = pz - nz;
            if (dx * dx + dz * dz > r * r) continue;
            const int index = cz * 16 + cx;
            std::uint32_t& cluster_count = u->cluster_counts[index][0];
            // Lights arrive in rank order, so a full cell turns away the lower-ranked ones and
            // counts them as overflow. The stored value is an index into u->lights.
            if (cluster_count < per_cluster) {
                u->cluster_lists[index][cluster_count++] = i;
                ++t.references;
            } else {
                ++t.overflow;
            }
        }
    }
}

void bin_lights(LocalLightingUniform* u, const RankedLight* selected, std::uint32_t n,
                const LightBounds& b, float cell, std::uint32_t per_cluster,
                LocalLightingTelemetry& t) {
    for (std::uint32_t i = 0; i < n; ++i)
        bin_light(u, *selected[i].light, i, b, cell, per_cluster, t);
    for (std::uint32_t k = 0; k < kLocalLightingClusterCount; ++k)
        if (u->cluster_counts[k][0] != 0) ++t.populated_clusters;
}

// Weights are not saved, as they are worked out again from each frame's keys; the fade flag and
// partner are what carry over. The clear leaves unused slots at zero.
void remember_selection(LocalLightingSelection* s, LocalLightingSelection& next,
                        const RankedLight* selected, std::uint32_t n, std::uint64_t signature,
                        std::uint32_t tier) {
    std::memset(&next, 0, sizeof next);
    next.signature = signature;
    for (std::uint32_t i = 0; i < n; ++i) {
        next.identities[i] = selected[i].light->identity;
        next.partners[i] = selected[i].partner;
        next.fading_in[i] = selected[i].fading_in;
    }
    next.count = n;
    next.tier = tier;
    next.valid = 1;
    *s = next;
}

// Bad arguments return false with nothing touched. A rejected light set returns false after the
// uniform was cleared and given its dimension and per-cluster budget. Either way telemetry and
// selection keep their old contents.
bool build(LocalLightingUniform* u, LocalLightingTelemetry* telemetry, LocalLightingSelection* s,
           const HostCamera* camera, const LocalLightsView* view, std::uint32_t tier) {
    if (u == nullptr || camera == nullptr || view == nullptr || view->count < 0 ||
        (view->count > 0 && view->items == nullptr))
        return false;
    static BuildScratch scratch;  // main thread only; reused every frame
    std::memset(u, 0, sizeof *u);
    const std::uint32_t budget = localLightingSourceBudget(tier);
    const std::uint32_t per_cluster = localLightingPerClusterBudget(tier);
    u->dimension = kLocalLightingGridDimension;
    u->per_cluster = per_cluster;

    RankedLight* candidates = scratch.candidates;
    const std::optional<std::uint32_t> gathered = gather_candidates(candidates, *view, *camera);
    if (!gathered) return false;
    const std::uint32_t count = *gathered;
    u->candidates = count;

    LocalLightingTelemetry t{};
    t.source = count;
    t.source_budget = budget;
    t.per_cluster = per_cluster;
    t.bytes = kLocalLightingUniformBytes;
    // Having no lights to show is a success with selected_count left at 0. The selection is reset,
    // so lights that come back later start without a fade.
    if (budget == 0 || count == 0) {
        if (s != nullptr) resetLocalLightingSelection(s);
        if (telemetry != nullptr) *telemetry = t;
        return true;
    }

    const std::uint64_t signature = candidate_signature(candidates, count);
    const LocalLightingSelection* previous = carried_selection(s, tier, signature);
    rank_candidates(scratch, candidates, count, previous);
    const std::uint32_t n = std::min(budget, count);
    RankedLight* selected = scratch.biased;
    // Without history both orders are the same and the weights stay at 1. The transitions must run
    // before the entries are written, since those take in the weights.
    if (previous != nullptr)
        apply_transitions(Ranking{candidates, count, scratch.unbiased, selected, n, previous},
                          scratch.claimed, t);

    const LightBounds bounds = write_light_entries(u, selected, n);
    const float cell = grid_cell_size(bounds);
    u->origin_x = bounds.min_x;
    u->origin_z = bounds.min_z;
    // The cell size is at least 16, so the reciprocal is finite.
    u->inverse_cell_size = 1.0F / cell;
    u->cell_size = cell;
    u->selected_count = n;
    bin_lights(u, selected, n, bounds, cell, per_cluster, t);

    if (s != nullptr) remember_selection(s, scratch.next, selected, n, signature, tier);
    if (telemetry != nullptr) {
        t.selected = n;
        t.cell_size = cell;
        *telemetry = t;
    }
    return true;
}

}  // namespace

// The finishing steps of SplitMix64. Distinct inputs give distinct outputs, and 0 stays 0.
std::uint64_t local_lighting_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Other tiers get 0, which makes a build succeed without lights. A larger budget would have to fit
// kLocalLightingMaxSelected, which sizes the claimed array.
std::uint32_t localLightingSourceBudget(std::uint32_t tier) {
    switch (tier) {
        case 1:
            return 24;
        case 2:
            return 48;
        case 3:
            return 64;
        default:
            return 0;
    }
}

std::uint32_t localLightingPerClusterBudget(std::uint32_t tier) {
    // Tiers 1, 2 and 3 give 4, 6 and 8 lights per cell.
    return tier >= 1 && tier <= 3 ? 2 * tier + 2 : 0;
}

std::uint32_t localLightingUniformBytes() {
    return kLocalLightingUniformBytes;
}

void resetLocalLightingSelection(LocalLightingSelection* selection) {
    // Zeroing clears the valid flag, so the next build finds no history to carry over.
    if (selection != nullptr) std::memset(selection, 0, sizeof *selection);
}

// Insertion sort in place, without allocation. It compares biased_key, which has to be set
// beforehand; counts of 0 and 1 fall straight through.
void sortRankedLights(RankedLight* lights, std::uint32_t count) {
    for (std::uint32_t i = 1; i < count; ++i) {
        const RankedLight moving = lights[i];
        std::uint32_t j = i;
        while (j > 0 && ranks_before(moving, lights[j - 1])) {
            lights[j] = lights[j - 1];
            --j;
        }
        lights[j] = moving;
    }
}

// The caller keeps one selection record and passes it every frame. A null record gives the same
// result as buildLocalLightingUBO.
bool buildTransitionedLocalLightingUBO(LocalLightingUniform* uniform,
                                       LocalLightingTelemetry* telemetry,
                                       LocalLightingSelection* selection, const HostCamera* camera,
                                       const LocalLightsView* lights, std::uint32_t tier) {
    return build(uniform, telemetry, selection, camera, lights, tier);
}

// Passes no history, so the choice depends on this frame alone and the selected lights have full
// weight.
bool buildLocalLightingUBO(LocalLightingUniform* uniform, LocalLightingTelemetry* telemetry,
                           const HostCamera* camera, const LocalLightsView* lights,
                           std::uint32_t tier) {
    return build(uniform, telemetry, nullptr, camera, lights, tier);
}

}  // namespace drav_native
