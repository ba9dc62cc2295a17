/*
 * Decides on each update whether a bot fights a nearby enemy or stays on its assignment. The
 * contacts are reduced to the held target and the best new one, and the choice between them is
 * described to EngagementPolicy::decide. A decision to fight still needs the director's agreement,
 * and on some assignments the mission's, before EngagementDoctrine turns it into a timed state.
 * Commitment, scan time and doctrine state carry over between calls, so the ticks passed in must
 * not run backwards.
 */
#include "drav_simulation_ai/engagement.h"

#include <cmath>

#include "drav_core/numeric.h"

namespace drav_simulation_ai {

namespace {

using K = ObjectiveTargetKind;

constexpr std::uint64_t kNearSquared = 22500;
// One more than 125², so the strict comparison still accepts an integer squared distance of
// exactly 125².
constexpr std::uint64_t kPressingSquared = 15626;
constexpr double kAnchorSquared = 25601.0;

// Both are squared distances. Retain is larger than acquire for each assignment, so a target at
// the edge is not picked up and dropped in turn.
struct Radii {
    std::uint64_t retain = 0;
    std::uint64_t acquire = 0;
};

// Assignments with a place to reach get short acquire radii, so only close enemies draw the bot
// away. The rest, defence and no assignment included, look out to 220 and hold on to 320.
Radii radii_for(K kind) {
    switch (kind) {
        case K::Expand:
        case K::Recover:
            return {240 * 240, 85 * 85};
        case K::Cut:
        case K::AttackHangar:
            return {200 * 200, 65 * 65};
        default:
            return {320 * 320, 220 * 220};
    }
}

bool defensive(K kind) {
    return kind == K::DefendStructure || kind == K::DefendHangar || kind == K::ReservePatrol;
}

// NaN and infinity count as outside, and the far edges count as inside.
bool inside_grid(const NavigationGrid& grid, float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return false;
    const double width = double(grid.width) * double(grid.tile_size);
    const double height = double(grid.height) * double(grid.tile_size);
    return x >= 0.0 && double(x) <= width && z >= 0.0 && double(z) <= height;
}

std::uint64_t planar_distance_squared(float ax, float az, float bx, float bz) {
    const double dx = double(ax) - double(bx);
    const double dz = double(az) - double(bz);
    return drav_core::numeric::f64_to_u64_saturating(dx * dx + dz * dz);
}

// The contact pointer refers into the caller's contact list, so a Candidate must not outlive the
// update call.
struct Candidate {
    std::uint8_t slot = 0;
    std::uint64_t raw = 0;     // d²
    std::uint64_t weight = 0;  // d², or 58 % of it for a remote player
    const EngagementContact* contact = nullptr;
};

bool engaging(EngagementState s) {
    return s == EngagementState::FavourableDuel || s == EngagementState::DefensiveIntercept;
}

}  // namespace

// Each part is limited to 0 to 100 and weighs 5, so the sum stays within 0 to 1000. Shield 80 with
// armour 60 gives 5 * 140 = 700.
std::uint16_t vitality_permille(float shield, float armour) {
    const auto part = [](float v) {
        // Infinity counts as 0 here, not as a full 100.
        if (!std::isfinite(v) || v < 0.0F) return 0.0F;
        return v > 100.0F ? 100.0F : v;
    };
    return static_cast<std::uint16_t>(
        drav_core::numeric::f32_to_u32_saturating(5.0F * (part(shield) + part(armour))));
}

std::string to_string(const EngagementUpdateError& error) {
    switch (error.kind) {
        case EngagementUpdateErrorKind::Composition:
            return "engagement player slot " + std::to_string(error.slot) +
                   " is missing from the control world";
        case EngagementUpdateErrorKind::NonFinitePoint:
            return "navigation point is not finite";
        case EngagementUpdateErrorKind::Mission:
            return to_string(error.mission);
        case EngagementUpdateErrorKind::Doctrine:
            return "engagement doctrine counter overflowed";
    }
    return "engagement doctrine counter overflowed";
}

std::expected<EngagementResult, EngagementUpdateError> Engagement::update(
    const EngagementContext& c, TeamDirector& director, BotMissionCoordinator& mission) {
    const auto doctrine_error = [] {
        return std::unexpected(EngagementUpdateError{EngagementUpdateErrorKind::Doctrine});
    };
    const std::uint64_t now = c.strategic_tick;
    // While rejoining, the bot gives up its reservation and looks at no contacts. The update that
    // ends the state returns as well, so a new target can be chosen on the next one at the
    // earliest.
    if (doctrine.state == EngagementState::Rejoin) {
        director.release_engagement(c.bot);
        if (now >= doctrine.until && !doctrine.enter(EngagementState::Strategic, now))
            return doctrine_error();
        last = {committed, target, false, doctrine.state};
        return last;
    }
    if (!std::isfinite(c.x) || !std::isfinite(c.z))
        return std::unexpected(EngagementUpdateError{EngagementUpdateErrorKind::NonFinitePoint});

    const Radii radii = radii_for(c.assignment);
    std::uint8_t allies = 0;
    std::uint8_t enemies = 0;
    std::optional<Candidate> held;
    std::optional<Candidate> best;
    for (const EngagementContact& contact : c.contacts) {
        if (contact.slot == c.bot) continue;
        // A contact absent from the control world fails the whole update, allies included. Up to
        // here only locals have changed, so commitment and scan time stay as they were.
        if (!contact.in_control_world) {
            EngagementUpdateError error{EngagementUpdateErrorKind::Composition};
            error.slot = contact.slot;
            return std::unexpected(error);
        }
        if (!contact.has_snapshot || !contact.active || !inside_grid(c.grid, contact.x, contact.z))
            continue;
        const std::uint64_t d2 = planar_distance_squared(c.x, c.z, contact.x, contact.z);
        const bool near = d2 <= kNearSquared;
        if (contact.team == c.team) {
            if (near && allies < 255) ++allies;
            continue;
        }
        if (near && enemies < 255) ++enemies;
        // The discount applies to the square, so a remote player counts as if at about 76 % of the
        // distance. With d² 10000 the weight is 5800.
        const std::uint64_t weight = contact.remote ? d2 * 58 / 100 : d2;
        const Candidate candidate{contact.slot, d2, weight, &contact};
        // The held target is judged by its raw distance against the wide radius, while new ones
        // are judged by weight against the narrow one.
        if (committed && contact.slot == target && d2 <= radii.retain) held = candidate;
        // Equal weights go to the lower slot, which keeps the choice independent of the order of
        // the contacts.
        if (weight <= radii.acquire && (!best || weight < best->weight ||
                                        (weight == best->weight && contact.slot < best->slot)))
            best = candidate;
    }

    std::optional<Candidate> chosen;
    // Between scans only the held target can be chosen. If it is lost, no replacement is taken
    // until the next scan is due.
    if (now < next_scan) {
        chosen = held;
    } else {
        next_scan = now + kScanStrategicTicks;
        chosen = held;
        if (held && best && best->slot != held->slot) {
            // A switch needs the commitment time to be over and the rival's weight to be below 49
            // % of the held one, about 70 % of its distance. Against a held weight of 10000 the
            // rival must be under 4900.
            if (c.control_tick >= commit_until && best->weight * 100 < held->weight * 49)
                chosen = best;
        } else if (!held) {
            chosen = best;
        }
    }
    if (!chosen) {
        // The old slot number stays in target, so it has meaning only while committed is true.
        committed = false;
        director.release_engagement(c.bot);
        // Engaged states run out on their own timers.
        if (!doctrine.update(now, EngagementState::Strategic)) return doctrine_error();
        last = {committed, target, false, doctrine.state};
        return last;
    }
    // Keeping the same target does not renew commit_until; only a new commitment starts the time
    // again.
    if (!committed || chosen->slot != target) {
        committed = true;
        target = chosen->slot;
        commit_until = c.control_tick + kCommitControlTicks;
    }

    EngagementSituation s;
    s.own_vitality_permille = c.own_vitality_permille;
    // A zero maximum counts as no energy and avoids the division. With 450 of 600 the result is
    // 750, and larger ratios are capped to fit 16 bits.
    const std::uint64_t energy =
        c.max_energy_milli == 0 ? 0 : c.available_energy_milli * 1000 / c.max_energy_milli;
    s.own_energy_permille = static_cast<std::uint16_t>(energy > 65535 ? 65535 : energy);
    s.target_vitality_permille = chosen->contact->vitality_permille;
    s.assignment_value = c.assignment == K::None ? 0 : c.assignment_value;
    s.allies_near = allies;
    s.enemies_near = enemies;
    const bool defends = defensive(c.assignment);
    s.pressing = chosen->raw < kPressingSquared || defends || engaging(doctrine.state);
    // The distance that counts here is from the target to the anchor, not from the bot.
    if (defends && c.defence_anchor) {
        const double dx = double(chosen->contact->x) - double(c.defence_anchor->x);
        const double dz = double(chosen->contact->z) - double(c.defence_anchor->z);
        s.anchor_defence = dx * dx + dz * dz < kAnchorSquared;
    }
    s.designated = c.designated;
    EngagementState decision =
        EngagementPolicy::decide(doctrine.profile, static_cast<std::uint8_t>(c.role), s, false);

    bool engaged = false;
    const bool attacking = c.assignment == K::Cut || c.assignment == K::AttackHangar;
    // A bot set on its structure attack takes no part in fights, and even a Disengage decision is
    // replaced by Strategic.
    if (attacking &&
        (c.structure_attack_committed || director.experienced_cut_pressure_anchor(c.bot))) {
        director.release_engagement(c.bot);
        decision = EngagementState::Strategic;
    } else if (engaging(decision)) {
        bool allowed = !c.engagement_lock;
        const bool diverts = c.assignment == K::Expand || c.assignment == K::Cut ||
                             c.assignment == K::Recover || c.assignment == K::AttackHangar;
        // The mission is asked only when the lock is open, so a locked bot uses up no diversion.
        if (allowed && diverts) {
            const auto granted = mission.request_tactical_diversion();
            if (!granted) {
                EngagementUpdateError error{EngagementUpdateErrorKind::Mission};
                error.mission = granted.error();
                return std::unexpected(error);
            }
            allowed = *granted;
        }
        if (allowed) {
            const std::uint8_t pair = (s.pressing || s.anchor_defence) ? 1 : 0;
            engaged = !director.request_engagement(target, c.bot, pair);
        } else {
            director.release_engagement(c.bot);
        }
        // Without agreement the doctrine is told Strategic, so a fight already under way runs out
        // on its timer instead of being extended.
        if (!engaged) decision = EngagementState::Strategic;
    } else {
        director.release_engagement(c.bot);
    }

    const EngagementState before = doctrine.state;
    const auto next = doctrine.update(now, decision);
    if (!next) return doctrine_error();
    // The commitment ends as Rejoin begins, so the bot does not come back still bound to the old
    // target.
    if (*next == EngagementState::Rejoin && before != EngagementState::Rejoin) committed = false;
    last = {committed, target, engaged && *next == decision && engaging(decision), *next};
    return last;
}

}  // namespace drav_simulation_ai
