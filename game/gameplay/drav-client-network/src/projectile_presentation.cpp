/*
 * Keeps one drawn projectile in each occupied slot and moves it smoothly between network
 * snapshots. offer_snapshot writes targets and velocities into the slots and empties those the
 * snapshot leaves out, then update moves the drawn positions frame by frame. set_launch_anchor
 * shifts a projectile onto a local starting point, at once or when its first snapshot arrives, and
 * retire_by_event ends one and blocks older snapshots from recreating it. The arrays of anchors,
 * waiting launches, skip flags and retirement marks share the index that projectile_slot computes.
 */
#include "drav_client_network/projectile_presentation.h"

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

#include <bit>
#include <cmath>

namespace drav_client_network::projectile_presentation {

using drav_core::math::clamp;
using drav_core::math::plain_max;
using drav_core::math::plain_min;
using drav_protocol::ReplicatedProjectileKind;

namespace {

// Drawn positions converge on the authoritative ones with this time constant.
constexpr float kConvergenceSeconds = 0.045f;
// Pins the exact float bits, so the build stops if an edit changes the value.
static_assert(drav_core::bit_cast<std::uint32_t>(kConvergenceSeconds) == 0x3D3851ECu);
// Between snapshots a projectile flies on for at most this long.
constexpr float kExtrapolationSeconds = 0.12f;
static_assert(drav_core::bit_cast<std::uint32_t>(kExtrapolationSeconds) == 0x3DF5C28Fu);
// Caps the frame time for blending only; at the cap the blend is already about 0.996, since 0.25 /
// 0.045 is 5.56 time constants.
constexpr float kLongestBlendStep = 0.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLongestBlendStep) == 0x3E800000u);
constexpr float kPlasmaChargeGrowth = 1.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPlasmaChargeGrowth) == 0x3F99999Au);

// update never touches the trail of a flare, so its starting 1 lasts, while the other kinds grow
// theirs from 0.
float initial_trail(ReplicatedProjectileKind kind) noexcept {
    return kind == ReplicatedProjectileKind::DecoyFlare ? 1.0f : 0.0f;
}

// Charge counts up to 1000: 500 gives 1.6, and 1000 or more gives 2.2.
float scale_of(ReplicatedProjectileKind kind, std::uint16_t charge) noexcept {
    if (kind != ReplicatedProjectileKind::Plasma) return 1.0f;
    return 1.0f + kPlasmaChargeGrowth * static_cast<float>(plain_min<std::uint16_t>(charge, 1000)) /
                      1000.0f;
}

Vec3 add(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 sub(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 mul(const Vec3& a, float f) noexcept {
    return {a[0] * f, a[1] * f, a[2] * f};
}

}  // namespace

Vec3 world_units(const drav_protocol::Vector3i& centimetres) noexcept {
    return {drav_core::numeric::i32_to_f32(centimetres[0]) / 100.0f,
            drav_core::numeric::i32_to_f32(centimetres[1]) / 100.0f,
            drav_core::numeric::i32_to_f32(centimetres[2]) / 100.0f};
}

std::optional<std::size_t> projectile_slot(ReplicatedProjectileKind kind,
                                           std::int32_t identity) noexcept {
    // The range check must come first: a rocket identity of 899 would become -1 below, and the
    // cast would turn that into a huge index.
    if (!drav_protocol::snapshot::identity_in_range(kind, identity)) return std::nullopt;
    switch (kind) {
        case ReplicatedProjectileKind::Plasma:
            return static_cast<std::size_t>(identity);
        case ReplicatedProjectileKind::KineticRocket:
        case ReplicatedProjectileKind::EmpRocket:
            return static_cast<std::size_t>(identity - 900);
        case ReplicatedProjectileKind::DecoyFlare:
            return static_cast<std::size_t>(identity - 1828);
    }
    return std::nullopt;
}

// Clears what is held for the slot except its retirement mark, which must outlast the projectile
// to keep late snapshots out. Only a slot that was drawn counts as retired.
void ProjectilePresentationState::empty_slot(std::size_t index) noexcept {
    if (presented_[index]) ++counters_.retired;
    presented_[index].reset();
    pending_launches_[index] = {};
    anchors_[index] = {};
    skip_[index] = false;
}

void ProjectilePresentationState::restart_at(PresentedProjectile& p,
                                             const Vec3& position) noexcept {
    p.drawn_position = position;
    p.age = 0.0f;
    p.distance = 0.0f;
    p.trail = initial_trail(p.kind);
}

void ProjectilePresentationState::offer_snapshot(const ProjectileSnapshot& snapshot) noexcept {
    const std::uint64_t tick = snapshot.server_tick();
    std::array<bool, kProjectileSlots> seen{};
    for (const auto& projectile : snapshot.projectiles()) {
        const auto& f = projectile.fields();
        const auto index = projectile_slot(f.kind, f.identity);
        if (!index) {
            ++counters_.invalid_identities;
            continue;
        }
        const std::size_t i = *index;
        seen[i] = true;
        // An exploded projectile is not brought back by a snapshot no newer than its end.
        if (retirements_[i].set && retirements_[i].tick >= tick) {
            ++counters_.stale;
            continue;
        }
        // A newer tick lifts the mark, so the slot can be used again: after an end at tick 50, a
        // record from tick 50 is stale and one from 51 is taken.
        retirements_[i] = {};

        const Vec3 position = world_units(f.position);
        auto& slot = presented_[i];
        if (!slot) {
            PresentedProjectile p;
            p.identity = f.identity;
            p.kind = f.kind;
            p.target_position = position;
            p.drawn_position = position;
            p.trail = initial_trail(f.kind);
            slot = p;
            ++counters_.created;
        } else if (slot->kind != f.kind) {
            // An offset measured for one kind must not shift another that now uses the slot.
            anchors_[i] = {};
        }
        auto& p = *slot;
        p.kind = f.kind;
        p.owner_present = f.owner.has_value();
        p.owner = f.owner.value_or(drav_gameplay::PlayerId{});
        p.team = f.team;
        p.target_position = position;
        p.velocity = world_units(f.velocity);
        p.scale = scale_of(f.kind, f.charge);
        p.charge = f.kind == ReplicatedProjectileKind::Plasma ? f.charge : 0;
        // Age is the time flown since the latest target, so a new target restarts the
        // extrapolation allowance.
        p.age = 0.0f;

        if (anchors_[i].kind == f.kind)
            p.target_position = add(p.target_position, anchors_[i].offset);
        auto& launch = pending_launches_[i];
        if (launch.kind == f.kind) {
            restart_at(p, launch.local);
            // set_launch_anchor already stored this anchor, but a change of kind above clears it,
            // so it is written again for later snapshots.
            anchors_[i] = {launch.offset, launch.kind};
            launch = {};
            skip_[i] = true;
        }
    }
    // Slots without a drawn projectile are left alone, so a launch that waits for its first record
    // survives snapshots that do not contain it yet.
    for (std::size_t i = 0; i < kProjectileSlots; ++i)
        if (presented_[i] && !seen[i]) empty_slot(i);
    ++counters_.snapshots;
}

void ProjectilePresentationState::update(float frame_seconds) noexcept {
    // Negative frame times count as none, and so does a NaN, which would poison every position.
    const float t = frame_seconds > 0.0f ? frame_seconds : 0.0f;
    // The exponential makes convergence independent of the frame rate: two short frames close the
    // same share of the error as one long frame, up to the cap. A frame of 0.045 s closes about
    // 63%.
    const float blend = 1.0f - std::exp(-plain_min(t, kLongestBlendStep) / kConvergenceSeconds);
    for (std::size_t i = 0; i < kProjectileSlots; ++i) {
        auto& slot = presented_[i];
        if (!slot) continue;
        // The flag holds the projectile at its launch point for one update, then clears itself.
        if (skip_[i]) {
            skip_[i] = false;
            continue;
        }
        auto& p = *slot;
        // Only the unused part of the allowance moves the projectile: at age 0.11 a frame of 0.05
        // s carries it for 0.01 s, and after that only the remaining error closes.
        const float age = plain_min(p.age + t, kExtrapolationSeconds);
        // Both the drawn position and the aim advance with the velocity, so the blend removes only
        // the error between them and adds no lag behind a steady flight.
        const Vec3 carried = add(p.drawn_position, mul(p.velocity, age - p.age));
        const Vec3 aim = add(p.target_position, mul(p.velocity, age));
        p.drawn_position = add(carried, mul(sub(aim, carried), blend));
        if (p.kind != ReplicatedProjectileKind::DecoyFlare) {
            const float speed = drav_core::math::f32_sqrt(p.velocity[0] * p.velocity[0] +
                                                          p.velocity[1] * p.velocity[1] +
                                                          p.velocity[2] * p.velocity[2]);
            // Distance uses the whole frame time, not the capped age, so the trail keeps growing
            // when extrapolation has stopped.
            p.distance += speed * t;
            const float full = p.kind == ReplicatedProjectileKind::Plasma ? 10.0f : 18.0f;
            const float trail = p.distance / full;
            p.trail = std::isfinite(trail) ? clamp(trail, 0.0f, 1.0f) : 1.0f;
        }
        p.age = age;
    }
}

void ProjectilePresentationState::set_launch_anchor(std::int32_t identity,
                                                    ReplicatedProjectileKind kind,
                                                    const Vec3& authoritative, const Vec3& local,
                                                    bool skip) noexcept {
    const auto index = projectile_slot(kind, identity);
    if (!index) {
        ++counters_.invalid_identities;
        return;
    }
    const std::size_t i = *index;
    const Vec3 offset = sub(local, authoritative);
    anchors_[i] = {offset, kind};
    auto& slot = presented_[i];
    // A projectile already drawn as this kind takes the offset now, without waiting for the next
    // snapshot. Otherwise the launch is stored until offer_snapshot meets a record of this kind in
    // the slot, and that path always sets the skip flag.
    if (slot && slot->kind == kind) {
        slot->target_position = add(slot->target_position, offset);
        restart_at(*slot, local);
        pending_launches_[i] = {};
        if (skip) skip_[i] = true;
        return;
    }
    pending_launches_[i] = {local, offset, kind};
}

// The slot is used unchecked, so it must be a valid index. The latest tick wins: ends at 40 and
// then 38 leave the mark at 40.
void ProjectilePresentationState::retire_by_event(std::size_t slot, std::uint64_t tick) noexcept {
    auto& mark = retirements_[slot];
    mark.tick = mark.set ? plain_max(mark.tick, tick) : tick;
    mark.set = true;
    empty_slot(slot);
}

void ProjectilePresentationState::count_invalid_identity() noexcept {
    ++counters_.invalid_identities;
}

void ProjectilePresentationState::reset() noexcept {
    retirements_ = {};
    for (auto& slot : presented_)
        slot.reset();
    anchors_ = {};
    pending_launches_ = {};
    counters_ = {};
    skip_ = {};
}

// An identity without its kind does not give a slot, hence the search. The pointer refers to the
// slot itself and must not be used after that slot is emptied.
const PresentedProjectile* ProjectilePresentationState::find(std::int32_t identity) const noexcept {
    for (const auto& slot : presented_)
        if (slot && slot->identity == identity) return &*slot;
    return nullptr;
}

std::optional<std::uint64_t> ProjectilePresentationState::retirement_tick(
    std::size_t index) const noexcept {
    if (!retirements_[index].set) return std::nullopt;
    return retirements_[index].tick;
}

}  // namespace drav_client_network::projectile_presentation
