/*
 * Records world frames and plays them back. build_frame fills a ReplayObservationFrame from an
 * interpolated world and its sources, and ReplayTimeline::offer puts a valid one into a ring whose
 * sequence numbers always rise. Sampling finds the stored frames on both sides of a time, counted
 * in sequence numbers, and blends them. start_playback takes a frozen copy of the ring,
 * step_playback moves through it, and the seek functions jump to a frame that matches a condition.
 * observation_subject works apart from the timeline and picks a living ship to watch.
 */
#include "drav_game_product/world_presentation/replay.h"

#include "drav_core/numeric.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/snapshot.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace drav_game_product::world_presentation {

namespace {

// subject_of compares wire_kind with this constant, so a renumbered protocol enum stops the build
// instead of making recordings lose their flares.
static_assert(kDecoyFlareWireKind ==
              static_cast<std::uint8_t>(drav_protocol::ReplicatedProjectileKind::DecoyFlare));

using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;

bool finite3(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float lerp(float a, float b, float f) noexcept {
    return a + (b - a) * f;
}

std::array<float, 3> lerp3(const std::array<float, 3>& a, const std::array<float, 3>& b,
                           float f) noexcept {
    return {lerp(a[0], b[0], f), lerp(a[1], b[1], f), lerp(a[2], b[2], f)};
}

// Playback time is a float in sequence units, so a converted sequence number can be compared with
// it directly.
float sequence_time(std::uint64_t sequence) noexcept {
    return drav_core::numeric::u64_to_f32(sequence);
}

// The result points into the given frame, so it must not be kept once that frame is overwritten.
// Null means the player is not in the frame.
const ReplaySubject* find_subject(const ReplayObservationFrame& frame,
                                  std::uint8_t player) noexcept {
    for (std::size_t i = 0; i < frame.subject_count; ++i) {
        const auto& s = frame.subjects[i];
        if (s.occupied && s.ship.player.value == player) return &s;
    }
    return nullptr;
}

float squared(const std::array<float, 3>& a, const std::array<float, 3>& b) noexcept {
    const float x = a[0] - b[0];
    const float y = a[1] - b[1];
    const float z = a[2] - b[2];
    return x * x + y * y + z * z;
}

float speed_squared(const std::array<float, 3>& v) noexcept {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

}  // namespace

// Gatekeeper for offer: one bad subject, fly-by or deployable refuses the whole frame. Slots
// marked absent are skipped, so their contents do not matter.
bool ReplayObservationFrame::is_valid() const noexcept {
    for (const auto& flyby : flybys) {
        if (!flyby.present) continue;
        if (flyby.id < 0 || !finite3(flyby.position) || !finite3(flyby.velocity)) return false;
    }
    // Must come before the loop, because the count is then used as the bound for indexing
    // subjects.
    if (subject_count > kReplaySubjects) return false;
    for (std::size_t i = 0; i < subject_count; ++i) {
        const auto& s = subjects[i];
        // Subjects have to be packed from index 0 with no holes, which is how replay_subjects
        // writes them.
        if (!s.occupied) return false;
        const auto& q = s.ship.rotation;
        if (!finite3(s.ship.position) || !std::isfinite(sampled_ship::cannon_pitch(s.ship)))
            return false;
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
            !std::isfinite(q[3]))
            return false;
        // An all-zero quaternion describes no rotation and has no length to normalize by when
        // sampled.
        if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (subjects[j].ship.player == s.ship.player) return false;
        // State 2 marks a subject recorded without a replicated ship. Its status and shot fields
        // were never filled, so they are not checked.
        if (s.shot_state == 2) continue;
        if (s.shot_state > 2) return false;
        if (s.status_active > 1) return false;
        // Mirrors decode_status: an active status has kind 0 to 2, and an inactive one must carry
        // 255.
        if (s.status_active != 0 ? s.status_kind >= 3 : s.status_kind != 255) return false;
        // permille_b may not exceed permille_a, so for example 600 and 700 refuse the frame, while
        // 700 and 600 pass.
        if (s.permille_a > 1000 || s.permille_b > s.permille_a) return false;
        for (const auto cell : s.cells)
            if (cell > 1000) return false;
        if (s.value > 4095 || s.status_class > 3 || s.flag > 1) return false;
        if (s.shot_state == 1 &&
            (s.shot_id == 0 || !finite3(s.shot_position) || !finite3(s.shot_velocity)))
            return false;
    }
    for (std::size_t i = 0; i < kReplayDeployables; ++i) {
        if (!deployables[i].occupied) continue;
        for (std::size_t j = 0; j < i; ++j)
            if (deployables[j].occupied &&
                deployables[j].deployable.id() == deployables[i].deployable.id())
                return false;
    }
    return true;
}

// Index 0 is the oldest frame, wherever it sits in the ring. With capacity 4 and head 3, index 2
// reads slot (3 + 2) % 4 = 1.
const ReplayObservationFrame& ReplayTimeline::at(std::size_t index) const noexcept {
    assert(index < length_);
    return storage_[(head_ + index) % capacity_];
}

// Returns false and changes nothing when the frame is refused. Equal or older sequences are
// refused because sample_frame_pair searches on the assumption that they rise strictly.
bool ReplayTimeline::offer(const ReplayObservationFrame& frame) {
    if (capacity_ == 0 || !frame.is_valid()) return false;
    if (length_ > 0 && frame.sequence <= newest().sequence) return false;
    // Storage is sized at the first accepted frame, so a timeline that never records needs no room
    // for frames.
    if (storage_.size() != capacity_) storage_.resize(capacity_);
    // A full ring gives up its oldest frame. With capacity 3 and head 0, head becomes 1 and length
    // 2, so the new frame goes to slot (1 + 2) % 3 = 0, the one just released.
    if (length_ == capacity_) {
        head_ = (head_ + 1) % capacity_;
        --length_;
    }
    storage_[(head_ + length_) % capacity_] = frame;
    ++length_;
    return true;
}

// Only the positions are reset. The storage stays allocated and its old frames are overwritten by
// later offers.
void ReplayTimeline::clear() noexcept {
    head_ = 0;
    length_ = 0;
}

// Writes the frames oldest first from slot 0, so the copy needs no head offset. Later offers to
// this timeline cannot alter the copy.
ReplayTimeline ReplayTimeline::frozen_copy() const {
    ReplayTimeline copy(capacity_);
    copy.storage_.resize(capacity_);
    for (std::size_t i = 0; i < length_; ++i)
        copy.storage_[i] = at(i);
    copy.length_ = length_;
    return copy;
}

// Finds the newest frame at or before the time and the oldest at or after it. With frames 10 and
// 14, time 11 gives that pair and fraction 0.25. A time exactly on a frame gives that frame twice
// with fraction 0. The returned pointers refer to the ring, so offering or clearing ends their
// use.
std::optional<ReplayFramePair> ReplayTimeline::sample_frame_pair(float time) const noexcept {
    if (length_ == 0) return std::nullopt;
    const ReplayObservationFrame* earlier = nullptr;
    for (std::size_t i = length_; i-- > 0;) {
        if (sequence_time(at(i).sequence) <= time) {
            earlier = &at(i);
            break;
        }
    }
    // A time before the recording uses the oldest frame on both sides, and a time past its end
    // uses the newest, so sampling holds at the ends and does not extrapolate.
    if (earlier == nullptr) earlier = &at(0);
    const ReplayObservationFrame* later = nullptr;
    for (std::size_t i = 0; i < length_; ++i) {
        if (sequence_time(at(i).sequence) >= time) {
            later = &at(i);
            break;
        }
    }
    if (later == nullptr) later = &newest();
    const float a = sequence_time(earlier->sequence);
    const float b = sequence_time(later->sequence);
    float fraction = 0.0f;
    if (b > a) fraction = std::clamp((time - a) / (b - a), 0.0f, 1.0f);
    // A NaN time fails every comparison above and passes through clamp, so it is turned into
    // fraction 0, which selects the oldest frame.
    if (std::isnan(fraction)) fraction = 0.0f;
    return ReplayFramePair{earlier, later, fraction};
}

std::optional<ReplaySubject> ReplayTimeline::sample(std::uint8_t subject,
                                                    float time) const noexcept {
    const auto pair = sample_frame_pair(time);
    if (!pair) return std::nullopt;
    const ReplaySubject* a = find_subject(*pair->earlier, subject);
    const ReplaySubject* b = find_subject(*pair->later, subject);
    if (a == nullptr && b == nullptr) return std::nullopt;
    // A subject found in only one of the two frames stands in for both sides, so it is shown
    // unblended instead of vanishing.
    if (a == nullptr) a = b;
    if (b == nullptr) b = a;
    const float f = pair->fraction;
    // Fields that are not blended below, such as status and cells, keep the earlier frame's values
    // until the fraction reaches 1.
    ReplaySubject out = f < 1.0f ? *a : *b;
    auto qb = b->ship.rotation;
    const auto& qa = a->ship.rotation;
    const float dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // A quaternion and its negation are the same rotation. Flipping one when the dot product is
    // negative makes the blend take the shorter way round.
    if (dot < 0.0f)
        for (auto& c : qb)
            c = -c;
    std::array<float, 4> q{};
    for (std::size_t i = 0; i < 4; ++i)
        q[i] = lerp(qa[i], qb[i], f);
    // A linear blend of two rotations is shorter than unit length, so it is scaled back. The lower
    // bound prevents a division by zero.
    const float length =
        std::max(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]), 1e-4f);
    for (auto& c : q)
        c /= length;
    out.ship.rotation = q;
    out.ship.position = lerp3(a->ship.position, b->ship.position, f);
    out.ship.signed_angle = lerp(a->ship.signed_angle, b->ship.signed_angle, f);
    // Shot positions are blended only when both frames show the same shot. Otherwise the shot
    // copied with out stays, so the view does not slide from one shot to another.
    if (a->shot_state == 1 && b->shot_state == 1 && a->shot_id == b->shot_id) {
        out.shot_state = 1;
        out.shot_id = a->shot_id;
        out.shot_position = lerp3(a->shot_position, b->shot_position, f);
        out.shot_velocity = lerp3(a->shot_velocity, b->shot_velocity, f);
    }
    return out;
}

// Each slot blends only if both frames follow the same id. When the focus changes, the slot keeps
// the earlier target until the fraction reaches 1, then switches.
std::array<ReplayFlyby, 2> ReplayTimeline::sample_flybys(float time) const noexcept {
    std::array<ReplayFlyby, 2> out{};
    const auto pair = sample_frame_pair(time);
    if (!pair) return out;
    const float f = pair->fraction;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = pair->earlier->flybys[i];
        const auto& b = pair->later->flybys[i];
        if (a.present && b.present && a.id == b.id) {
            out[i] = {true, a.id, lerp3(a.position, b.position, f),
                      lerp3(a.velocity, b.velocity, f)};
        } else {
            out[i] = f < 1.0f ? a : b;
        }
    }
    return out;
}

// Collects the players of both neighbouring frames, sorted and without repeats, so players 5 and 2
// followed by 2 and 7 give 2, 5, 7. The order is what step_playback cycles through.
ReplaySubjectIds ReplayTimeline::subject_ids_near(float time) const noexcept {
    ReplaySubjectIds ids;
    const auto pair = sample_frame_pair(time);
    if (!pair) return ids;
    for (const auto* frame : {pair->earlier, pair->later})
        for (std::size_t i = 0; i < frame->subject_count; ++i)
            if (frame->subjects[i].occupied)
                ids.ids[ids.count++] = frame->subjects[i].ship.player.value;
    std::sort(ids.ids.begin(), ids.ids.begin() + static_cast<std::ptrdiff_t>(ids.count));
    ids.count = static_cast<std::size_t>(
        std::unique(ids.ids.begin(), ids.ids.begin() + static_cast<std::ptrdiff_t>(ids.count)) -
        ids.ids.begin());
    return ids;
}

// Deployables are not blended; the earlier frame's set holds until the fraction reaches 1. The
// pointer refers to the ring, and null means the recording is empty.
const std::array<ReplayDeployable, kReplayDeployables>* ReplayTimeline::sample_deployables(
    float time) const noexcept {
    const auto pair = sample_frame_pair(time);
    if (!pair) return nullptr;
    return pair->fraction >= 1.0f ? &pair->later->deployables : &pair->earlier->deployables;
}

// Turns variable frame times into fixed 0.05 second steps and carries the rest over. From an empty
// accumulator, a delta of 0.12 gives two steps and leaves about 0.02.
std::uint32_t ReplayClock::advance(float delta) noexcept {
    // NaN counts as no time, and the 0.25 cap keeps a long stall from producing a burst of steps.
    float step = std::isnan(delta) ? 0.0f : std::clamp(delta, 0.0f, 0.25f);
    accumulator += step;
    std::uint32_t steps = 0;
    while (accumulator >= 0.05f) {
        accumulator -= 0.05f;
        // At its maximum the sequence stays put instead of wrapping to zero, though the steps are
        // still counted.
        if (sequence != std::numeric_limits<std::uint64_t>::max()) ++sequence;
        ++steps;
    }
    return steps;
}

namespace replay {

// Reads "player-7" as 7 and also accepts one plus sign, as in "player-+7". A missing number,
// another character or a value above 255 gives nullopt.
std::optional<std::uint8_t> strategic_actor_player(std::string_view actor) noexcept {
    constexpr std::string_view prefix = "player-";
    if (!actor.starts_with(prefix)) return std::nullopt;
    std::string_view digits = actor.substr(prefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long run of digits stops here before the sum can
        // overflow.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Unpacks the word from the low end: three cells of 10 bits, then permille_b in 10, the state in
// 2, value in 6 and status_class in 2. permille_a comes from v instead.
void decode_status(std::uint64_t w, std::uint16_t v, ReplaySubject& s) noexcept {
    const auto state = static_cast<std::uint8_t>((w >> 40) & 3u);
    s.status_active = state != 0 ? 1 : 0;
    // State 0 wraps to 255, the kind is_valid demands for an inactive status. State 2 becomes kind
    // 1.
    s.status_kind = static_cast<std::uint8_t>(state - 1u);
    // Capped at 1000, while permille_b and the cells can decode up to 1023. is_valid refuses a
    // frame with such values.
    s.permille_a = std::min<std::uint16_t>(v, 1000);
    s.permille_b = static_cast<std::uint16_t>((w >> 30) & 1023u);
    s.cells = {static_cast<std::uint16_t>(w & 1023u), static_cast<std::uint16_t>((w >> 10) & 1023u),
               static_cast<std::uint16_t>((w >> 20) & 1023u)};
    s.value = static_cast<std::uint16_t>((w >> 42) & 63u);
    s.status_class = static_cast<std::uint8_t>((w >> 48) & 3u);
}

namespace {

// An actor name that does not parse yields nullopt, which never equals a player number, so such
// ships are passed over.
const drav_protocol::StrategicShip* actor_of(const drav_protocol::StrategicState* strategic,
                                             std::uint8_t player) noexcept {
    if (strategic == nullptr) return nullptr;
    for (const auto& ship : strategic->ships())
        if (strategic_actor_player(ship.actor().as_str()) == player) return &ship;
    return nullptr;
}

// Joins three sources by player number: the interpolated ship for pose, the replicated ship for
// status, and the strategic actor for the flare.
ReplaySubject subject_of(const InterpolatedShipFrame& ship,
                         const RecordingSources& sources) noexcept {
    ReplaySubject s;
    s.ship = ship;
    s.occupied = true;
    const std::uint8_t player = ship.player.value;
    const drav_protocol::ReplicatedShip* record = nullptr;
    for (const auto& r : sources.replicated_ships)
        if (r.player().value == player) {
            record = &r;
            break;
        }
    if (record == nullptr) {
        // Without a replicated record, state 2 tells is_valid to skip the status checks, and the
        // other fields keep their defaults.
        s.shot_state = 2;
        return s;
    }
    decode_status(record->fields().ordnance_state, record->fields().energy, s);
    const auto* actor = actor_of(sources.strategic, player);
    s.shot_state = 0;
    // The shot is the ship's decoy flare (the fourth projectile kind on the wire), named by the
    // flare its actor holds: the active one, or the last committed while its projectile outlives
    // the actor's hold in the replicated state.
    const std::uint64_t flare = actor == nullptr
                                    ? 0
                                    : actor->fields().active_flare_sequence.value_or(
                                          actor->fields().last_flare_sequence.value_or(0));
    // Zero means no flare, which covers a missing actor as well as one without any flare sequence.
    if (flare != 0) {
        for (const auto& projectile : sources.projectiles) {
            if (projectile.kind == 2 || projectile.owner != player ||
                projectile.wire_kind != kDecoyFlareWireKind)
                continue;
            // The shot takes its id from the flare sequence and its motion from the first
            // projectile that matches. If none does, the state stays 0 and no id is recorded.
            s.shot_state = 1;
            s.shot_id = flare;
            s.shot_position = projectile.position;
            s.shot_velocity = projectile.velocity;
            break;
        }
    }
    if (sources.local_player && *sources.local_player == player) {
        s.flag = sources.local_flag;
    } else if (actor != nullptr && actor->fields().committed_cell) {
        s.flag = 1;
    } else {
        s.flag = 0;
    }
    return s;
}

}  // namespace

// Writes live ships from index 0 without gaps and resets the rest, so a reused frame keeps no
// subject from an earlier recording.
void replay_subjects(const InterpolatedWorldFrame& world, const RecordingSources& sources,
                     ReplayObservationFrame& frame) noexcept {
    std::size_t count = 0;
    for (const auto& ship : world.ships()) {
        if (!sampled_ship::live(ship)) continue;
        assert(count < kReplaySubjects && "at most 24 ships are shown");
        // Where asserts are compiled out, this stops the loop before it writes past the array.
        if (count == kReplaySubjects) break;
        frame.subjects[count++] = subject_of(ship, sources);
    }
    for (std::size_t i = count; i < kReplaySubjects; ++i)
        frame.subjects[i] = ReplaySubject{};
    frame.subject_count = static_cast<std::uint8_t>(count);
}

// Rewrites every part of the frame, so one frame object can be reused between recordings. It does
// not validate the result; offer does that.
void build_frame(const InterpolatedWorldFrame& world, const RecordingSources& sources,
                 std::uint64_t sequence, ReplayObservationFrame& frame) noexcept {
    frame.sequence = sequence;
    replay_subjects(world, sources, frame);
    frame.flybys = {};
    if (sources.camera_eye) {
        const auto& eye = *sources.camera_eye;
        // Projectile focus: a fast bolt of another player near the camera.
        std::optional<float> best;
        for (std::size_t i = 0; i < sources.projectiles.size(); ++i) {
            const auto& p = sources.projectiles[i];
            if (p.kind != 0 || p.owner == sources.local_player) continue;
            // Projectile ids start at 1000, so slot 5 becomes 1005 and cannot be mistaken for a
            // player number, which ends at 255.
            const auto id = static_cast<std::int32_t>(std::min<std::size_t>(
                i + 1000, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
            const float d2 = squared(p.position, eye);
            const float s2 = speed_squared(p.velocity);
            // The limits are squares: at most 124 away and at least 120 fast. The negated speed
            // test also drops a NaN speed, which a plain less-than would let through.
            if (!std::isfinite(d2) || d2 == 0.0f || d2 > 15376.0f || !(s2 >= 14400.0f)) continue;
            // Distance squared over speed squared ranks by the time needed to cover the gap. A
            // bolt 60 away at speed 120 scores 3600 / 14400 = 0.25, and the lowest score wins.
            const float score = d2 / std::max(s2, 1.0f);
            if (best && !(score < *best)) continue;
            best = score;
            frame.flybys[0] = {true, id, p.position, p.velocity};
        }
        // Ship focus: a fast ship other than the player's own.
        std::optional<float> best_ship;
        for (const auto& ship : world.ships()) {
            if (!sampled_ship::live(ship)) continue;
            if (sources.local_player && ship.player.value == *sources.local_player) continue;
            const float d2 = squared(ship.position, eye);
            const float s2 = speed_squared(ship.velocity);
            // Ships use wider limits than bolts: within 212 and at least 85 fast, again compared
            // as squares.
            if (!std::isfinite(d2) || d2 == 0.0f || d2 > 44944.0f || !(s2 >= 7225.0f)) continue;
            const float score = d2 / std::max(s2, 1.0f);
            if (best_ship) {
                if (score > *best_ship) continue;
                // An equal score goes to the lower player number, so the choice does not depend on
                // the order of the ships.
                if (score == *best_ship && ship.player.value >= frame.flybys[1].id) continue;
            }
            best_ship = score;
            frame.flybys[1] = {true, ship.player.value, ship.position, ship.velocity};
        }
    }
    // Cleared even without a strategic state, so deployables from an earlier use of the frame do
    // not remain. Entries beyond kReplayDeployables are left out.
    for (auto& slot : frame.deployables)
        slot = ReplayDeployable{};
    if (sources.strategic != nullptr) {
        const auto deployables = sources.strategic->deployables();
        for (std::size_t i = 0; i < deployables.size() && i < kReplayDeployables; ++i)
            frame.deployables[i] = {true, deployables[i]};
    }
}

// Returns nullopt when the recording has too few frames or never shows a ship. Otherwise playback
// starts at the first frame that has a subject.
std::optional<ReplayPlayback> start_playback(const ReplayTimeline& recording,
                                             std::optional<std::uint8_t> last_subject,
                                             std::optional<std::uint8_t> local_player) {
    if (recording.size() < kReplayStartFrames) return std::nullopt;
    std::optional<std::uint64_t> start;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        const auto& frame = recording.at(i);
        const bool any =
            std::any_of(frame.subjects.begin(), frame.subjects.begin() + frame.subject_count,
                        [](const ReplaySubject& s) { return s.occupied; });
        if (any) {
            start = frame.sequence;
            break;
        }
    }
    if (!start) return std::nullopt;
    const float time = sequence_time(*start);
    const auto ids = recording.subject_ids_near(time);
    const auto listed = [&](std::optional<std::uint8_t> id) {
        return id && std::find(ids.view().begin(), ids.view().end(), *id) != ids.view().end();
    };
    std::optional<std::uint8_t> subject;
    // Prefers the subject watched last, then the local player, then the lowest player number. The
    // first two count only if present at the start time.
    if (listed(last_subject)) {
        subject = last_subject;
    } else if (listed(local_player)) {
        subject = local_player;
    } else if (ids.count > 0) {
        subject = ids.ids[0];
    }
    if (!subject) return std::nullopt;
    // The samples start empty and are filled by sample_playback just below, so the caller gets a
    // playback that is ready to show.
    ReplayPlayback playback{{}, recording.frozen_copy(), {}, {}, time, *subject};
    sample_playback(playback);
    return playback;
}

// Recomputes the three samples from the current subject and time, so it must follow a direct
// change to either. A missing subject gives an unoccupied sample.
void sample_playback(ReplayPlayback& playback) noexcept {
    const auto sampled = playback.timeline.sample(playback.subject, playback.time);
    playback.subject_sample = sampled.value_or(ReplaySubject{});
    playback.flybys = playback.timeline.sample_flybys(playback.time);
    if (const auto* deployables = playback.timeline.sample_deployables(playback.time)) {
        playback.deployables = *deployables;
    } else {
        playback.deployables = {};
    }
}

// Switches subject, samples at the current time and only then advances, so the first step shows
// the start frame. Returns false once the time has passed the newest frame.
bool step_playback(ReplayPlayback& playback, bool previous_pressed, bool next_pressed,
                   float delta) noexcept {
    const auto ids = playback.timeline.subject_ids_near(playback.time);
    // Pressing both buttons at once cancels out and keeps the subject.
    if (previous_pressed != next_pressed && ids.count > 0) {
        const auto view = ids.view();
        const auto found = std::find(view.begin(), view.end(), playback.subject);
        if (found == view.end()) {
            playback.subject = view.front();
        } else {
            const auto index = static_cast<std::size_t>(found - view.begin());
            // Adding the size before subtracting keeps the unsigned index from wrapping. With
            // three players, previous from index 0 gives (0 + 3 - 1) % 3 = 2.
            playback.subject = next_pressed ? view[(index + 1) % view.size()]
                                            : view[(index + view.size() - 1) % view.size()];
        }
    }
    auto sampled = playback.timeline.sample(playback.subject, playback.time);
    // If the watched player is in neither neighbouring frame, the view moves to the lowest player
    // number present.
    if (!sampled && ids.count > 0) {
        playback.subject = ids.ids[0];
        sampled = playback.timeline.sample(playback.subject, playback.time);
    }
    playback.subject_sample = sampled.value_or(ReplaySubject{});
    playback.flybys = playback.timeline.sample_flybys(playback.time);
    if (const auto* deployables = playback.timeline.sample_deployables(playback.time))
        playback.deployables = *deployables;
    const float dt = std::isnan(delta) ? 0.0f : std::clamp(delta, 0.0f, 0.1f);
    // Twenty sequences a second matches ReplayClock's 0.05 second step, so playback runs at
    // recorded speed. The 0.1 cap above limits this to 2 sequences per call.
    float advance = 20.0f * dt;
    // With nobody to show, time moves at least one whole sequence per call, which passes quickly
    // over an empty stretch.
    if (!sampled) advance = std::max(advance, 1.0f);
    playback.time += advance;
    if (playback.timeline.empty()) return false;
    const std::uint64_t newest = playback.timeline.newest().sequence;
    if (newest == 0) return !(playback.time > 0.0f);
    // A time exactly on the newest frame still continues, so the last frame is shown before
    // playback ends.
    return !(playback.time > sequence_time(newest));
}

// Jumps to the oldest frame where the player's cannon pitch is at least 0.01 either way. The
// watched subject is not changed, and without a match the playback stays as it was.
bool seek_cannon_pitch(ReplayPlayback& playback, std::uint8_t player) noexcept {
    const auto& timeline = playback.timeline;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const auto& frame = timeline.at(i);
        const auto* s = find_subject(frame, player);
        if (s == nullptr || !(std::fabs(sampled_ship::cannon_pitch(s->ship)) >= 0.01f)) continue;
        playback.time = sequence_time(frame.sequence);
        sample_playback(playback);
        return true;
    }
    return false;
}

// Looks for the oldest frame where the watched subject has a shot out and exactly two cells at
// 1000.
bool seek_ordnance(ReplayPlayback& playback) noexcept {
    const auto& timeline = playback.timeline;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const auto& frame = timeline.at(i);
        const auto* s = find_subject(frame, playback.subject);
        if (s == nullptr || s->shot_state != 1) continue;
        const auto full = std::count(s->cells.begin(), s->cells.end(), std::uint16_t{1000});
        if (full != 2) continue;
        playback.time = sequence_time(frame.sequence);
        sample_playback(playback);
        // Checks the result after resampling at the new time. The time has already moved here,
        // even if this returns false.
        return playback.subject_sample.occupied && playback.subject_sample.shot_state == 1;
    }
    return false;
}

}  // namespace replay

namespace replay_render {

// Chooses from ships that are alive with armor left, in order of player number. A step of 0 keeps
// the current ship while it qualifies; a positive or negative step goes to the next or previous
// one.
std::optional<std::uint8_t> observation_subject(const InterpolatedWorldFrame* ships,
                                                bool has_current, std::uint8_t current,
                                                std::int8_t step) noexcept {
    if (ships == nullptr) return std::nullopt;
    std::array<std::uint8_t, drav_client_network::world_interpolation::kInterpolatedShips>
        candidates{};
    std::size_t count = 0;
    for (const auto& ship : ships->ships())
        if (sampled_ship::alive(ship) && ship.armor > 0.0f) candidates[count++] = ship.player.value;
    if (count == 0) return std::nullopt;
    // The order of ships in the world is not relied on; sorting makes stepping follow player
    // numbers.
    std::sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count));
    count = static_cast<std::size_t>(
        std::unique(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count)) -
        candidates.begin());
    if (has_current) {
        for (std::size_t i = 0; i < count; ++i) {
            if (candidates[i] != current) continue;
            // Wraps at both ends: among players 2, 5 and 7, a step forward from 7 gives 2 and a
            // step back from 2 gives 7.
            if (step > 0) return candidates[(i + 1) % count];
            if (step < 0) return candidates[(i + count - 1) % count];
            return candidates[i];
        }
    }
    // Reached when there is no current ship or it no longer qualifies. Among 2, 5 and 7, step 0
    // gives 2, a step back gives 7, and a step forward gives 5, as if 2 had been current.
    if (step == 0) return candidates[0];
    if (step < 0) return candidates[count - 1];
    return candidates[count > 1 ? 1 : 0];
}

}  // namespace replay_render

}  // namespace drav_game_product::world_presentation
