// The audio half of sampling: cues from the replicated and sampled state, the music situation,
// the warnings, ship loops, power-node voices and doppler voices, and the published frame. Also
// the audio facts, music commands and audio settings the rest of the game hands to the relay.

#include "drav_game_product/presentation_relay.h"

#include "arena_data/tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <tuple>

namespace drav_game_product {

namespace {

using drav_audio::AudioAttenuation;
using drav_audio::AudioFrameError;
using drav_audio::AudioPoint;
using drav_audio::AudioSource;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;
using drav_protocol::ReplicatedProjectileKind;
using game_audio::sound_locator;
using music::MusicSituation;
using Vec3 = std::array<float, 3>;

// These lengths go with the heavy explosion of the strategic cues and the ship explosion of the
// destruction cue.
constexpr double kHeavyLength = 5.860875;
constexpr double kShipExplosionLength = 5.058145833333333;

// Doppler evidence counters saturate.
void audio_saturating_increment(std::uint64_t& counter, std::uint64_t amount = 1) noexcept {
    // The room left is tested before adding, so the sum cannot wrap. At UINT64_MAX - 1 with an
    // amount of 3, the counter exceeds UINT64_MAX - 3 and becomes UINT64_MAX.
    counter = counter > UINT64_MAX - amount ? UINT64_MAX : counter + amount;
}

bool finite(const Vec3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float dot(const Vec3& a, const Vec3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 sub(const Vec3& a, const Vec3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Brings replicated integer vectors to the same units as the interpolated ship positions, so the
// two can be subtracted or stand in for one another.
Vec3 world_units(const drav_protocol::Vector3i& v) noexcept {
    return game_audio::support::centimetres(v[0], v[1], v[2]);
}

// The result points at the frame's own entry and is null when the player has no ship there, so
// callers test it before use.
const InterpolatedShipFrame* find_ship(const InterpolatedWorldFrame& world,
                                       drav_gameplay::PlayerId player) noexcept {
    for (const auto& ship : world.ships()) {
        if (ship.player == player) return &ship;
    }
    return nullptr;
}

const drav_protocol::ReplicatedShip* find_record(const drav_protocol::WorldFrame& frame,
                                                 drav_gameplay::PlayerId player) noexcept {
    for (const auto& ship : frame.ships()) {
        if (ship.player() == player) return &ship;
    }
    return nullptr;
}

// A slot whose team is None counts as not found. Callers can therefore cast the team of a found
// slot and compare it with owners and winners.
const drav_protocol::LobbySlot* find_slot(const drav_protocol::LobbyState& lobby,
                                          std::uint8_t player) noexcept {
    for (const auto& slot : lobby.slots()) {
        if (slot.player_id == player && slot.team != drav_protocol::LobbyTeam::None) return &slot;
    }
    return nullptr;
}

bool beam_active(const InterpolatedShipFrame& ship) noexcept {
    return ship.status_flag_18;
}

std::expected<void, AudioFrameError> set(drav_audio::AudioFrame& frame,
                                         const AudioSource& source) noexcept {
    return frame.set_source(source);
}

// Callers pass a fixed id per voice and a gain already scaled by the effects level; nothing is
// scaled here.
AudioSource looping_world(std::uint64_t id, std::string_view asset, const Vec3& position,
                          AudioAttenuation attenuation, float gain, float pitch, bool playing) {
    AudioSource source(id, sound_locator(asset));
    source.position = AudioPoint{position[0], position[1], position[2]};
    source.attenuation = attenuation;
    source.gain = gain;
    source.pitch = pitch;
    source.playing = playing;
    source.looping = true;
    return source;
}

// A whole level of 0 to 100, with an optional "+", as a fraction; none when it does not parse.
std::optional<float> parse_level(std::string_view text) noexcept {
    // Just one plus sign is dropped. "+75" gives 0.75, while "+" alone is empty after this and
    // gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters, so "50x" is none rather than 50, and "101" fails
    // the range test.
    if (error != std::errc{} || end != text.data() + text.size() || value > 100) {
        return std::nullopt;
    }
    return static_cast<float>(value) / 100.0f;
}

// Splits at each bar and then at the first equals sign. "f=80|di=65" visits f with 80 and di with
// 65, "a=b=c" visits a with "b=c", and a field without an equals sign is skipped. A repeated key
// is visited again, in text order.
template <class Visit>
void for_each_field(std::string_view text, Visit&& visit) {
    while (true) {
        const std::size_t bar = text.find('|');
        const std::string_view field = text.substr(0, bar);
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos)
            visit(field.substr(0, equals), field.substr(equals + 1));
        // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut off
        // and the loop would not end.
        if (bar == std::string_view::npos) return;
        text.remove_prefix(bar + 1);
    }
}

}  // namespace

// ---- Facts, commands and settings.

bool RenderedPresentationRelay::submit_audio_fact(const AudioFact& fact) {
    // False means the fact was refused: an unknown kind or a number that is not finite. True means
    // accepted, even if the fact turns out to make no sound.
    if (fact.kind > 7) return false;
    for (const float v : fact.values) {
        if (!std::isfinite(v)) return false;
    }
    if (!finite(fact.position) || !finite(fact.velocity)) return false;
    // Kinds 2 and 3 keep just their latest fact, kind 4 may sound a boom at once, and the rest
    // replace the listener.
    switch (fact.kind) {
        case 2:
            fact_2_ = {true, fact};
            return true;
        case 3:
            fact_3_ = {true, fact};
            return true;
        case 4: {
            // Slots are numbered from 1 here and from 0 in the semantic slots, so slot 24 becomes
            // index 23. The owner damage cue addresses the same slots by player number.
            if (fact.slot < 1 || fact.slot > 24) return true;
            const float speed = std::sqrt(dot(fact.velocity, fact.velocity));
            if (!(speed >= 18.0f)) return true;
            // Speeds from 18 to 100 map onto 0 to 1. A speed of 59 gives x = 41 / 82 = 0.5 and so
            // a gain of 0.19; above 100 the gain stays at 0.28.
            const float x = std::min(std::max((speed - 18.0f) / 82.0f, 0.0f), 1.0f);
            // Facts arrive outside a sample, so the time used is that of the last one taken.
            audio_->write_semantic(static_cast<std::size_t>(fact.slot - 1), game_audio::kSonicBoom,
                                   last_audio_time_ + 0.75, fact.position, 0.1f + 0.18f * x, 1.35f);
            return true;
        }
        default:
            listener_ = {true, fact};
            return true;
    }
}

void RenderedPresentationRelay::submit_music_command(const music::GameMusicCommand& command) {
    // Once a Stop has been taken, later commands are dropped here. The Stop itself still reaches
    // the music, because the flag is tested before it is set.
    if (music_off_) return;
    using K = music::GameMusicCommand::Kind;
    switch (command.kind) {
        case K::NowPlaying:
            // Starts the five seconds during which the now-playing notice is shown; advance_music
            // counts them down.
            now_playing_timer_ = 5.0f;
            break;
        case K::Situation:
            // Recorded here as well as forwarded, so the next sample compares its own choice with
            // this one and sends a change only if they differ.
            situation_.current = command.situation;
            situation_.set = true;
            break;
        case K::Stop:
            music_off_ = true;
            break;
        default:
            break;
    }
    music_.submit_command(command);
}

void RenderedPresentationRelay::accept_audio_settings(std::string_view settings) {
    // Each call starts from the defaults, not from the previous settings. A key that is absent or
    // does not parse therefore falls back to 1.0 for effects and 65 for the doppler level.
    float effects = 1.0f;
    std::uint8_t doppler = 65;
    for_each_field(settings, [&](std::string_view key, std::string_view value) {
        if (key == "f") {
            if (const auto level = parse_level(value)) effects = *level;
        } else if (key == "di") {
            if (const auto level = parse_level(value)) {
                // Rounded because the fraction times 100 can land just below the whole number it
                // came from, and plain truncation would lose one.
                doppler = static_cast<std::uint8_t>(std::lround(*level * 100.0f));
            }
        }
    });
    // Filled in a second pass over the same text and handed over whole, so the music does not see
    // half of a change.
    music::MusicSettings next;
    using player_settings::GameplayMusicPolicy;
    using player_settings::MusicPlayMode;
    for_each_field(settings, [&](std::string_view key, std::string_view value) {
        if (key == "m") {
            if (const auto level = parse_level(value)) next.level = *level;
        } else if (key == "pm") {
            constexpr std::pair<std::string_view, MusicPlayMode> kModes[] = {
                {"adaptive", MusicPlayMode::Adaptive},
                {"shuffle", MusicPlayMode::Shuffle},
                {"favourites", MusicPlayMode::Favourites},
                {"album", MusicPlayMode::Album},
                {"off", MusicPlayMode::Off}};
            for (const auto& [word, mode] : kModes) {
                // An unknown word matches no row and leaves the default mode in place.
                if (value == word) next.mode = mode;
            }
        } else if (key == "gp") {
            constexpr std::pair<std::string_view, GameplayMusicPolicy> kPolicies[] = {
                {"adaptive", GameplayMusicPolicy::Adaptive},
                {"continuous", GameplayMusicPolicy::Continuous},
                {"menus", GameplayMusicPolicy::Menus}};
            for (const auto& [word, policy] : kPolicies) {
                if (value == word) next.policy = policy;
            }
        } else if (key == "np") {
            // Any value but "0" turns the notices on, an empty one included.
            next.notices = value != "0";
        } else if (key == "fav") {
            next.favourites = music::catalogue::track_ids(value);
        } else if (key == "off") {
            // As a key, "off" lists disabled tracks; it is unrelated to the word "off" that "pm"
            // accepts as a mode.
            next.disabled = music::catalogue::track_ids(value);
        }
    });
    effects_level_ = effects;
    doppler_intensity_ = doppler;
    // sample_audio reads this gain back once per sample and scales the looping sources with it.
    audio_->set_effects_gain(effects);
    music_.set_settings(next);
}

std::optional<music::MusicNowPlaying> RenderedPresentationRelay::music_now_playing() const {
    auto heard = music_.now_playing();
    // The track is reported even after the notice has run out; just its display flag goes false.
    if (heard) heard->display = now_playing_timer_ > 0.0f;
    return heard;
}

const drav_audio::AudioFrame& RenderedPresentationRelay::audio_frame() const noexcept {
    return audio_->frame();
}

// ---- The audio half.

void RenderedPresentationRelay::choose_music_situation(float dt) {
    const auto& lobby = receiver_.latest_lobby_state();
    // Starting from the current situation means a branch that assigns nothing leaves the music as
    // it is, for instance a game over whose winner is not known yet.
    MusicSituation next = situation_.current;
    if (!lobby) {
        next = MusicSituation::Title;
    } else {
        using drav_protocol::LobbyPhase;
        switch (lobby->phase()) {
            case LobbyPhase::Deploying:
                next = MusicSituation::Deployment;
                break;
            case LobbyPhase::Lobby:
                next = MusicSituation::Lobby;
                break;
            case LobbyPhase::Gameover: {
                const auto player = local_player();
                const auto& state = receiver_.latest_strategic_state();
                const auto* slot = player ? find_slot(*lobby, player->value) : nullptr;
                // A winner of 0 means no result to announce. Without a slot on a team there is no
                // side to judge it from, and the current music goes on.
                if (slot && state && state->match().winner != 0) {
                    const std::uint8_t team = static_cast<std::uint8_t>(slot->team);
                    next = state->match().winner == team ? MusicSituation::Victory
                                                         : MusicSituation::Defeat;
                }
                break;
            }
            case LobbyPhase::Playing: {
                auto& s = situation_;
                const auto player = local_player();
                const auto& world = receiver_.latest_world_frame();
                const drav_protocol::ReplicatedShip* owner =
                    player && world ? find_record(*world, *player) : nullptr;
                // Activity is judged over the whole world, not just around the owner: one retained
                // projectile or one ship with a matching flag is enough.
                bool activity = retained_count_ > 0;
                if (world) {
                    for (const auto& ship : world->ships()) {
                        const std::uint32_t m = ship.fields().mechanical_state;
                        if (((m >> 18) & 1u) != 0 || ship.fields().primary_charge_flag ||
                            ship.fields().collision_impact) {
                            activity = true;
                        }
                    }
                }
                // Low armour takes precedence over activity. It must add up to 3 seconds before
                // the critical music starts; until then a gameplay situation carries on, and
                // another one gives way to Exploration.
                if (owner && owner->fields().armor <= 250) {
                    s.combat_entry = 0.0f;
                    s.critical = std::min(s.critical + dt, 3.0f);
                    if (s.critical >= 3.0f) {
                        next = MusicSituation::Critical;
                    } else if (!music::is_gameplay_situation(s.current)) {
                        next = MusicSituation::Exploration;
                    }
                } else if (activity) {
                    // Activity restarts the quiet count, so fighting that flares up after 11 quiet
                    // seconds buys another full 12.
                    s.combat_exit = 0.0f;
                    if (s.current != MusicSituation::Combat) {
                        // Combat needs 1.5 seconds of activity without a quiet sample between. As
                        // a sample adds at most 0.25 seconds, that takes at least six of them. The
                        // critical time is left alone here and cleared in the quiet branch.
                        s.combat_entry = std::min(s.combat_entry + dt, 1.5f);
                        next = s.combat_entry >= 1.5f ? MusicSituation::Combat
                                                      : MusicSituation::Exploration;
                    }
                } else {
                    s.combat_entry = 0.0f;
                    s.critical = 0.0f;
                    // Combat music outlasts the fighting by 12 quiet seconds, which keeps short
                    // lulls from switching it back and forth. From other situations, quiet leads
                    // to Exploration at once.
                    if (s.current == MusicSituation::Combat) {
                        s.combat_exit = std::min(s.combat_exit + dt, 12.0f);
                        if (s.combat_exit >= 12.0f) {
                            next = MusicSituation::Exploration;
                            s.combat_exit = 0.0f;
                        }
                    } else {
                        next = MusicSituation::Exploration;
                    }
                }
                break;
            }
        }
    }
    // The music is told about changes only; the set flag makes the first choice go out even if it
    // equals the initial value.
    if (next != situation_.current || !situation_.set) {
        situation_.current = next;
        situation_.set = true;
        music_.set_situation(next);
    }
}

void RenderedPresentationRelay::strategic_cues(const RelayArena& arena) {
    const auto& state = receiver_.latest_strategic_state();
    // Without a state, a tick or arena data there is nothing to compare, and what is held stays
    // untouched for a later sample.
    if (!state || state->match().tick == 0 || !arena.data) return;
    auto& held = audio_->strategic();
    const auto digest = state->match().arena_gameplay.to_bytes();
    const std::uint64_t tick = state->match().tick;
    // With nothing held, another arena or a tick that went backwards, the state becomes a silent
    // baseline. Comparing it with the old one would sound cues for differences between matches.
    if (!held.present() || held.arena_digest() != digest || tick < held.tick()) {
        held.capture(digest, *state);
        return;
    }
    // Samples can come more often than strategic ticks; the same tick has already been compared.
    if (tick == held.tick()) return;
    const auto sockets = state->sockets();
    const std::array<std::uint64_t, 2> hangars{
        strategic_audio::hangar_state_value(state->match().hangars[0]),
        strategic_audio::hangar_state_value(state->match().hangars[1])};
    // All three selections need the held state as the old side of the comparison, so they are made
    // before the capture below replaces it.
    const std::array<strategic_audio::StrategicCue, 3> cues{
        strategic_audio::first_socket_explosion(*arena.data, held.sockets(), sockets,
                                                sockets.size()),
        strategic_audio::select_relay_cue(*arena.data, held.sockets(), sockets, sockets.size()),
        strategic_audio::first_hangar_explosion(*arena.data, held.hangars(), hangars)};
    held.capture(digest, *state);
    using strategic_audio::StrategicCueKind;
    // Each kind writes a fixed slot, from 24 to 26. A collapsed shield and an explosion share slot
    // 26 and the heavy explosion sound.
    for (const auto& cue : cues) {
        switch (cue.kind) {
            case StrategicCueKind::ShieldHit:
                audio_->write_strategic(24, game_audio::kPlasmaBolt, last_audio_time_, 0.8,
                                        cue.position, 1.0f, 0.64f);
                break;
            case StrategicCueKind::ShieldRestored:
                audio_->write_strategic(25, game_audio::kSonicBoom, last_audio_time_, 1.5,
                                        cue.position, 1.0f, 1.58f);
                break;
            case StrategicCueKind::ShieldCollapsed:
            case StrategicCueKind::Explosion:
                audio_->write_strategic(26, game_audio::kExplosionHeavy, last_audio_time_,
                                        kHeavyLength, cue.position, 1.0f, 1.0f);
                break;
            case StrategicCueKind::None:
                break;
        }
    }
}

void RenderedPresentationRelay::power_node_drone(const RelayArena* arena, double audio_time,
                                                 float dt) {
    // Cleared first, so the hostile layers stay silent unless this call finds a hostile node. A
    // friendly node in reach wins and the hostile query is then not made.
    hostile_level_ = 0.0f;
    hostile_active_ = false;
    const auto& lobby = receiver_.latest_lobby_state();
    const auto& state = receiver_.latest_strategic_state();
    const auto player = local_player();
    const arena_data::PreparedArenaData* data = arena ? arena->data : nullptr;
    const drav_protocol::LobbySlot* slot =
        lobby && player ? find_slot(*lobby, player->value) : nullptr;
    const InterpolatedShipFrame* ship =
        frame_has_world_ && player ? find_ship(frame_world_, *player) : nullptr;
    if (lobby && lobby->phase() == drav_protocol::LobbyPhase::Playing && state && data && slot &&
        ship) {
        const std::uint8_t team = static_cast<std::uint8_t>(slot->team);
        const auto sockets = state->sockets();
        // Rounded to whole units so the distances below are compared in exact 64-bit integers.
        const std::int64_t ox = std::lround(ship->position[0]);
        const std::int64_t oz = std::lround(ship->position[2]);
        std::optional<std::uint32_t> nearest;
        // This is 240 squared. The comparison is strict, so a node at exactly 240 is out of reach,
        // and of two equally near nodes the lower index stays.
        std::int64_t best = 57600;
        // Arena rows and replicated sockets are paired by index; the shorter list ends the loop,
        // so neither is read past its end.
        for (std::size_t i = 0; i < data->sockets.size() && i < sockets.size(); ++i) {
            const auto& row = data->sockets[i];
            const auto& s = sockets[i];
            if (row.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
            // Only a finished, living and powered structure of the owner's team hums.
            if (s.structure == 0 || s.owner != team || s.construction != 1000 || s.health <= 0 ||
                !s.powered) {
                continue;
            }
            // Distance is taken on the ground plane; height plays no part.
            const std::int64_t dx = row.world_x - ox;
            const std::int64_t dz = row.world_z - oz;
            const std::int64_t d2 = dx * dx + dz * dz;
            if (d2 < best) {
                best = d2;
                nearest = static_cast<std::uint32_t>(i);
            }
        }
        if (nearest) {
            const float distance = std::sqrt(static_cast<float>(best));
            // A smooth fade from full gain within 36 units to silence at 240. At 138 units t is
            // 0.5, the curve gives 0.5 and the gain is 0.375.
            const float t = std::clamp((distance - 36.0f) / 204.0f, 0.0f, 1.0f);
            const float gain = (1.0f - (3.0f - 2.0f * t) * t * t) * 0.75f;
            (void)audio_->update_power_node(data, nearest, 240.0f, gain, 1.0f, dt);
            return;
        }
        // The query is optional; without one no hostile node is reported and the hum is updated
        // with no node.
        const std::optional<HostilePowerNode> hostile =
            hostile_query_ ? hostile_query_(hostile_context_, ship->position, team) : std::nullopt;
        if (hostile) {
            // Strength is capped at 1000, which keeps the gain between 0.16 and 0.78.
            const float s = static_cast<float>(std::min<std::uint32_t>(hostile->strength, 1000));
            const double two_pi = 2.0 * std::numbers::pi;
            const float gain = s / 1000.0f * 0.62f + 0.16f;
            // Strength 500 gives 0.46. Two slow sine waves of different rates then shift it by at
            // most 0.037, so the drone wavers without an obvious repeat.
            const float pitch = s / 1000.0f * 0.08f + 0.42f +
                                static_cast<float>(0.026 * std::sin(0.58 * two_pi * audio_time) +
                                                   0.011 * std::sin(two_pi * audio_time * 0.17));
            (void)audio_->update_power_node(data, hostile->socket, 984.0f, gain, pitch, dt);
            // power_node_voices reads this level and the flag later in the same sample.
            hostile_level_ = std::clamp(s / 1000.0f, 0.0f, 1.0f);
            hostile_active_ = true;
            return;
        }
    }
    (void)audio_->update_power_node(data, std::nullopt, 0.0f, 0.0f, 1.0f, dt);
}

std::optional<CombatFeelAudioEvidence> RenderedPresentationRelay::combat_feel_audio_evidence()
    const noexcept {
    const auto& e = audio_->evidence();
    // None, rather than a set of zeros, tells the caller that nothing was being counted.
    if (!e.enabled) return std::nullopt;
    using game_audio::CueCategory;
    CombatFeelAudioEvidence out;
    out.plasma_cue_attempts = e.category_attempts[static_cast<std::size_t>(CueCategory::Plasma)];
    out.explosion_cue_attempts =
        e.category_attempts[static_cast<std::size_t>(CueCategory::Explosion)];
    out.armor_audio_cues = e.owner_damage_cues;
    out.voice_steals = e.slot_overflows;
    out.pool_exhaustions = e.queue_overflows;
    return out;
}

// The frame's audio steps. Each cue step sees the same sampled facts; the order of the steps is
// the order the cues reach the queue and the sources reach the frame.
struct RenderedPresentationRelay::AudioSteps {
    RenderedPresentationRelay& relay;
    // sample_audio has already cleaned both times: this one is finite and not negative, and dt
    // lies between 0 and 0.25.
    double audio_time;
    float dt;
    drav_audio::AudioFrame& frame;
    std::optional<drav_gameplay::PlayerId> player;
    // Null until a world frame has been received, so steps test it first.
    const drav_protocol::WorldFrame* world;
    // Found through the player, so when this is not null the player is set; missile_incoming
    // relies on that.
    const InterpolatedShipFrame* owner_ship;
    float level;

    // Wraps the audio cause in the relay's own error type, so a caller can still see which source
    // or step was refused.
    static std::unexpected<PresentationRelayError> audio_failure(const AudioFrameError& cause) {
        PresentationRelayError error =
            PresentationRelayError::of(PresentationRelayError::Kind::Audio);
        error.audio = cause;
        return std::unexpected(error);
    }

    std::expected<void, PresentationRelayError> write(const AudioSource& source) {
        if (auto written = set(frame, source); !written) return audio_failure(written.error());
        return {};
    }

    // Compares the owner's replicated armour with that of the previous sample and sounds a boom
    // when it fell.
    void owner_damage_cue() {
        const drav_protocol::ReplicatedShip* owner_record =
            player && world ? find_record(*world, *player) : nullptr;
        if (!owner_record) {
            // Forgetting the old armour keeps a returning owner from being compared with a value
            // from before the gap.
            relay.owner_damage_.reset();
            return;
        }
        const auto& f = owner_record->fields();
        // A suppression names an exact shield and armour. When the record reaches both, that
        // change passes without a cue and the suppression is used up; until then it waits and
        // ordinary damage still sounds.
        if (relay.suppression_ && relay.suppression_->shield == static_cast<float>(f.shield) &&
            relay.suppression_->armour == static_cast<float>(f.armor)) {
            relay.suppression_.reset();
        } else if (relay.owner_damage_ && relay.owner_damage_->player == *player &&
                   relay.owner_damage_->armour > f.armor) {
            // A loss of 1000 or more counts as full strength. Losing 500 gives x = 0.5, and the
            // boom gets a gain of 0.63 and a pitch of 0.75: heavier hits are louder and lower.
            const float x =
                std::min(static_cast<float>(relay.owner_damage_->armour - f.armor) / 1000.0f, 1.0f);
            const Vec3 at =
                relay.listener_.present ? relay.listener_.fact.position : world_units(f.position);
            relay.audio_->write_semantic(player->value, game_audio::kSonicBoom, audio_time + 0.75,
                                         at, 0.3f * x + 0.48f, 0.82f - 0.14f * x);
            if (auto& evidence = relay.audio_->evidence();
                evidence.enabled && evidence.owner_damage_cues != UINT64_MAX) {
                ++evidence.owner_damage_cues;
            }
        }
        // Stored after suppressed and unchanged samples too, so the next comparison starts from
        // the present armour. The player is kept with it, since a change of player is not damage.
        relay.owner_damage_ = OwnerDamage{*player, f.armor};
    }

    // With a state but no arena the held state is kept; it is cleared only when both are missing.
    void strategic_state(const RelayArena* arena) {
        if (arena) {
            relay.strategic_cues(*arena);
        } else if (!relay.receiver_.latest_strategic_state()) {
            relay.audio_->strategic().clear();
        }
    }

    void boost_boom(bool boost_cue) {
        // A boost without net energy makes no boom.
        if (boost_cue && owner_ship && owner_ship->net_energy > 0.0f) {
            relay.audio_->enqueue(game_audio::kSonicBoom, 1.5, owner_ship->position, 1.0f, 1.0f);
        }
    }

    // Sounds an explosion at each ship whose counter_d rose since the last world seen.
    void ship_destruction() {
        if (!relay.frame_has_world_ || !world) return;
        // Starts empty, so a player absent from this frame loses the baseline and is just recorded
        // on return, without an explosion.
        std::array<std::optional<std::uint32_t>, 24> next{};
        for (const auto& record : world->ships()) {
            const std::uint8_t p = record.player().value;
            if (p >= next.size()) continue;
            const std::uint32_t count = record.fields().counter_d;
            // A rise of any size sounds once: going from 2 to 4 gives one explosion. A first
            // sighting or a fall gives none.
            if (relay.destruction_[p] && count > *relay.destruction_[p]) {
                // The interpolated position is preferred because it matches what is drawn; the
                // record serves when the ship is not in that frame.
                const auto* ship = find_ship(relay.frame_world_, record.player());
                const Vec3 at = ship ? ship->position : world_units(record.fields().position);
                relay.audio_->enqueue(game_audio::kExplosionShip, kShipExplosionLength, at, 1.0f,
                                      1.0f);
            }
            next[p] = count;
        }
        relay.destruction_ = next;
    }

    // Turns the beam flag into a start sound on its rise and a tail on its fall; the sustained
    // part comes from ship_loop.
    void beam_edges() {
        if (!relay.frame_has_world_) return;
        // A ship that leaves the frame reads as off here without sounding a tail, since just the
        // ships present are visited.
        std::array<bool, 24> next{};
        for (const auto& ship : relay.frame_world_.ships()) {
            const std::uint8_t p = ship.player.value;
            if (p >= next.size()) continue;
            next[p] = beam_active(ship);
            if (next[p] && !relay.beams_[p]) {
                relay.audio_->enqueue(game_audio::kBeamStart, 0.8, ship.position, 0.82f, 1.0f);
            } else if (!next[p] && relay.beams_[p]) {
                relay.audio_->enqueue(game_audio::kBeamTail, 0.8, ship.position, 0.82f, 1.0f);
            }
        }
        relay.beams_ = next;
    }

    void advance_music() {
        // Chosen before the update, so the music advances with the situation of this very sample.
        relay.choose_music_situation(dt);
        relay.music_.update(dt);
        relay.now_playing_timer_ = std::max(relay.now_playing_timer_ - dt, 0.0f);
    }

    // A hostile rocket or heavy whose straight course passes close to the owner's ship within
    // three seconds.
    bool missile_incoming() const {
        // The configuration is needed to tell the teams apart, so without it no warning is given.
        if (!owner_ship || !relay.configuration_) return false;
        const std::uint8_t ppt = relay.configuration_->fields().players_per_team;
        // Teams follow from player numbers: with four players per team, 0 to 3 are A and the rest
        // B.
        const auto team = player->value < ppt ? drav_protocol::ReplicatedTeam::A
                                              : drav_protocol::ReplicatedTeam::B;
        bool missile = false;
        for (const auto& projectile : relay.retained_projectiles()) {
            const auto& f = projectile.fields();
            if (f.kind == ReplicatedProjectileKind::Plasma) continue;
            if (f.team == team || f.team == drav_protocol::ReplicatedTeam::None) continue;
            const Vec3 position = world_units(f.position);
            const Vec3 velocity = world_units(f.velocity);
            const Vec3 offset = sub(owner_ship->position, position);
            // This is 900 squared; projectiles farther away are ignored.
            if (dot(offset, offset) > 810000.0f) continue;
            const float v2 = dot(velocity, velocity);
            // Leaves out almost motionless projectiles and keeps the division below away from
            // zero.
            if (v2 < 1.0f) continue;
            // Time of closest approach to the ship's present position; the ship's own motion is
            // not counted. With an offset of (600, 100, 0) and a velocity of (300, 0, 0), t is
            // 180000 / 90000 = 2 seconds, the miss is (0, 100, 0), and 10000 is within the limit
            // of 14400, or 120 squared.
            const float t = dot(offset, velocity) / v2;
            // Zero or less means the projectile is already level with the ship or moving away.
            if (!(t > 0.0f && t <= 3.0f)) continue;
            const Vec3 miss{offset[0] - velocity[0] * t, offset[1] - velocity[1] * t,
                            offset[2] - velocity[2] * t};
            if (dot(miss, miss) <= 14400.0f) missile = true;
        }
        return missile;
    }

    std::expected<void, PresentationRelayError> status_warnings() {
        const bool shield_out = owner_ship && owner_ship->shield <= 0.0f;
        const bool energy_out = owner_ship && owner_ship->net_energy <= 0.0f;
        const bool missile = missile_incoming();
        // All four warnings are written on each sample, the silent ones with playing false. Empty
        // energy drives two of them at once, and without an owner's ship none of them plays.
        const std::array<std::tuple<std::uint64_t, std::string_view, bool, float>, 4> warnings{{
            {1, game_audio::kWarningShield, shield_out, 0.25f},
            {2, game_audio::kWarningEnergy, energy_out, 0.25f},
            {3, game_audio::kWarningAlarm, energy_out, 1.0f},
            {4, game_audio::kWarningMissile, missile, 0.85f},
        }};
        for (const auto& [id, asset, playing, gain] : warnings) {
            AudioSource source(id, sound_locator(asset));
            source.gain = gain * level;
            source.pitch = 1.0f;
            source.playing = playing;
            source.looping = true;
            // Heard at the listener itself, which is why no position is set.
            source.listener_relative = true;
            if (auto done = write(source); !done) return done;
        }
        return {};
    }

    std::expected<void, PresentationRelayError> ship_loop(const InterpolatedShipFrame& ship) {
        constexpr AudioAttenuation kShip{48.0f, 300.0f, 1.0f};
        // The player number is added to a base of 100, 140, 180 or 220. With numbers below 24 the
        // four ranges do not overlap, so each loop of each ship keeps its own id.
        const std::uint64_t p = ship.player.value;
        const auto& v = ship.velocity;
        const float speed = std::sqrt(dot(v, v));
        const float horizontal = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        const float vertical = v[1];
        // The engine runs for any ship that gets here, even at rest. Its pitch rises with speed
        // and reaches the cap of 1.24 at a speed of 294.
        if (auto done = write(
                looping_world(100 + p, game_audio::kEngine, ship.position, kShip, 0.28f * level,
                              std::clamp(0.82f + speed / 700.0f, 0.82f, 1.24f), true));
            !done) {
            return done;
        }
        // A loop that is not needed is left out rather than written as stopped; the frame was
        // cleared at the start of the sample. The lower clamp makes a thrust audible as soon as it
        // passes the threshold: a speed of 6 gives 0.08, not 0.03.
        if (horizontal > 5.0f) {
            if (auto done = write(looping_world(
                    140 + p, game_audio::kLateralThrust, ship.position, kShip,
                    std::clamp(horizontal / 180.0f, 0.08f, 0.46f) * level, 1.0f, true));
                !done) {
                return done;
            }
        }
        // Only climbing counts; a falling ship has a negative value here and gets no thrust loop.
        if (vertical > 3.0f) {
            if (auto done = write(
                    looping_world(180 + p, game_audio::kUpThrust, ship.position, kShip,
                                  std::clamp(vertical / 100.0f, 0.08f, 0.52f) * level, 1.0f, true));
                !done) {
                return done;
            }
        }
        if (beam_active(ship)) {
            return write(looping_world(220 + p, game_audio::kBeamSustain, ship.position, kShip,
                                       0.82f * level, 1.0f, true));
        }
        return {};
    }

    std::expected<void, PresentationRelayError> ship_loops() {
        if (!relay.frame_has_world_) return {};
        for (const auto& ship : relay.frame_world_.ships()) {
            // Dropping numbers from 24 up also protects the id ranges of ship_loop.
            if (!ship.visible || ship.player.value >= 24) continue;
            if (auto done = ship_loop(ship); !done) return done;
        }
        return {};
    }

    std::expected<void, PresentationRelayError> power_node_voices() {
        // The hum goes out first, and the two hostile layers then take its position. It relies on
        // power_node_drone having run earlier in the sample.
        if (auto hum = relay.audio_->publish_hum(); !hum) return audio_failure(hum.error());
        const Vec3 at = relay.audio_->hum().position;
        const float h = relay.hostile_level_;
        if (auto done =
                write(looping_world(401, game_audio::kLateralThrust, at, {45.0f, 600.0f, 1.0f},
                                    0.22f * level, 0.72f + 0.28f * h, relay.hostile_active_));
            !done) {
            return done;
        }
        // The level adds to both layers. At 0.5 this one has a gain of 0.15 and a pitch of 0.73,
        // before the effects level is applied.
        const float gain402 = h > 1.0f ? 0.22f : 0.08f + 0.14f * h;
        const float pitch402 = h > 1.0f ? 0.9f : 0.56f + 0.34f * h;
        return write(looping_world(402, game_audio::kBeamSustain, at, {54.0f, 720.0f, 0.92f},
                                   gain402 * level, pitch402, relay.hostile_active_));
    }

    std::expected<void, PresentationRelayError> doppler_voices() {
        // Differs from the other steps in that the relay's own method does the writing; here its
        // error is just wrapped.
        if (auto voices = relay.write_doppler_voices(dt); !voices) {
            return audio_failure(voices.error());
        }
        return {};
    }

    // One-shots, semantic slots and music decks, then the frame goes out.
    std::expected<void, PresentationRelayError> publish() {
        // A failure in one of these three leaves before the frame is published.
        if (auto live = relay.audio_->publish_live_slots(audio_time); !live) {
            return audio_failure(live.error());
        }
        if (auto semantic = relay.audio_->publish_semantic_one_shots(audio_time); !semantic) {
            return audio_failure(semantic.error());
        }
        if (auto decks = relay.music_.append_sources(frame); !decks) {
            return audio_failure(decks.error());
        }
        frame.publish();
        relay.audio_->observe_power_grid_ai_frame(audio_time);
        // The flag has served this sample's voices; the next power_node_drone has to find the
        // hostile node again.
        relay.hostile_active_ = false;
        return {};
    }
};

// Takes one audio sample. Cue steps queue sounds first, then the music moves on, then the looping
// sources are written and the frame is published. An error in a later step returns at once, but
// the cue steps have by then moved their baselines, so those changes are not detected again.
std::expected<void, PresentationRelayError> RenderedPresentationRelay::sample_audio(
    const RelayArena* arena, double time, float dt, bool boost_cue) {
    // Caps a long stall at a quarter of a second, so that one late sample cannot run out the music
    // timers; a step that is not a number counts as none.
    const float dtc = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.25f) : 0.0f;
    const double audio_time = std::isfinite(time) && time > 0.0 ? time : 0.0;
    // Set before the steps run, because strategic_cues reads it, as does submit_audio_fact between
    // samples.
    last_audio_time_ = audio_time;
    auto& frame = audio_->frame();
    // Sources do not carry over from the last sample; whatever should go on sounding is written
    // again below.
    frame.clear();
    const auto player = local_player();
    const auto& world = receiver_.latest_world_frame();
    const InterpolatedShipFrame* owner_ship =
        frame_has_world_ && player ? find_ship(frame_world_, *player) : nullptr;
    const drav_protocol::WorldFrame* record = world ? &*world : nullptr;
    const float level = audio_->effects_gain();
    AudioSteps steps{*this, audio_time, dtc, frame, player, record, owner_ship, level};

    steps.owner_damage_cue();
    steps.strategic_state(arena);
    // Must precede power_node_voices, which reads the hostile level, the flag and the hum position
    // set here.
    power_node_drone(arena, audio_time, dtc);
    steps.boost_boom(boost_cue);
    steps.ship_destruction();
    steps.beam_edges();
    // Comes after the boost, destruction and beam steps, so the cues they queued are taken up in
    // this sample and not the next.
    audio_->drain_pending(audio_time);
    steps.advance_music();
    if (auto done = steps.status_warnings(); !done) return done;
    if (auto done = steps.ship_loops(); !done) return done;
    if (auto done = steps.power_node_voices(); !done) return done;
    if (auto done = steps.doppler_voices(); !done) return done;
    return steps.publish();
}

std::expected<void, drav_audio::AudioFrameError> RenderedPresentationRelay::write_doppler_voices(
    float dt) {
    using doppler_audio::VoiceProfile;
    // Voice 0 follows plasma, 1 the other projectiles and 2 ships; the same index runs through
    // profiles, targets and counters.
    auto& voices = audio_->voices();
    const std::array<const VoiceProfile*, 3> profiles{
        &doppler_audio::kPlasmaVoice, &doppler_audio::kRocketVoice, &doppler_audio::kShipVoice};
    const bool listener = listener_.present;
    const std::uint8_t thrust = static_cast<std::uint8_t>(listener_.fact.flags >> 2);
    // A nonzero thrust value overrides the player's setting with full intensity, so the voices
    // then work even with the setting at 0.
    const std::uint8_t intensity = thrust != 0 ? 100 : doppler_intensity_;
    // Resetting the targets as well means no voice resumes an old target when doppler comes back.
    if (!listener || intensity == 0) {
        for (std::size_t k = 0; k < 3; ++k) {
            voices[k].reset(profiles[k]->base_pitch);
            doppler_.target[k] = 0;
        }
    } else if (!doppler_.stamp_seen || doppler_.last_stamp != listener_.fact.stamp) {
        doppler_.stamp_seen = true;
        doppler_.last_stamp = listener_.fact.stamp;
        const bool no_doppler = (listener_.fact.flags & 2u) != 0;
        const Vec3 lp = listener_.fact.position;
        const Vec3 lv = listener_.fact.velocity;
        const auto player = local_player();
        // Keep is the present target if still in reach, start the best newcomer. The score means
        // something only once start is set.
        struct Best {
            std::optional<doppler_audio::VoiceTarget> keep;
            std::optional<doppler_audio::VoiceTarget> start;
            float score = 0.0f;
            std::uint64_t seen = 0;
            std::uint64_t eligible = 0;
        };
        std::array<Best, 3> best{};
        auto consider = [&](std::size_t k, std::uint64_t id, const Vec3& position,
                            const Vec3& velocity) {
            const VoiceProfile& profile = *profiles[k];
            // Both vectors are relative to the listener, so a fast listener passing a still object
            // counts as speed.
            const Vec3 d = sub(position, lp);
            const Vec3 v = sub(velocity, lv);
            const float d2 = dot(d, d);
            const float v2 = dot(v, v);
            if (!std::isfinite(d2) || !std::isfinite(v2)) return;
            ++best[k].seen;
            // A target of 0 stands for none, and ids here start at 1. The present target needs no
            // minimum speed to be kept, unlike a newcomer.
            if (id == doppler_.target[k] && d2 <= profile.keep_distance * profile.keep_distance) {
                best[k].keep = doppler_audio::VoiceTarget{id, position, velocity};
            }
            const float start = profile.audible_distance;
            if (d2 <= start * start && v2 >= profile.speed_floor * profile.speed_floor) {
                ++best[k].eligible;
                // Squared distance over squared speed, so the lowest score is the object that
                // could cover its distance soonest. One 100 away at speed 50 scores 4 and beats
                // one 60 away at speed 20, which scores 9. On equal scores the first stays.
                const float score = d2 / std::max(v2, 1.0f);
                if (!best[k].start || score < best[k].score) {
                    best[k].start = doppler_audio::VoiceTarget{id, position, velocity};
                    best[k].score = score;
                }
            }
        };
        for (const auto& projectile : retained_projectiles()) {
            const auto& f = projectile.fields();
            // Adding one keeps identity 0 from looking like no target; the cast comes first so the
            // sum is made in 64 bits.
            const std::uint64_t id = static_cast<std::uint64_t>(f.identity) + 1;
            const Vec3 position = world_units(f.position);
            const Vec3 velocity = world_units(f.velocity);
            if (f.kind == ReplicatedProjectileKind::Plasma) {
                // The player's own plasma gets no doppler voice; this test is not made for the
                // other kinds.
                if (player && f.owner && *f.owner == *player) continue;
                consider(0, id, position, velocity);
            } else {
                consider(1, id, position, velocity);
            }
        }
        if (frame_has_world_) {
            for (const auto& ship : frame_world_.ships()) {
                if (!ship.visible || (player && ship.player == *player)) continue;
                consider(2, static_cast<std::uint64_t>(ship.player.value) + 1, ship.position,
                         ship.velocity);
            }
        }
        for (std::size_t k = 0; k < 3; ++k) {
            std::optional<doppler_audio::VoiceTarget> target;
            // The flag takes the target away but the voices are still updated below, with no
            // target.
            if (!no_doppler) {
                // The current target stays while in reach; otherwise the voice starts afresh.
                target = best[k].keep ? best[k].keep : best[k].start;
            }
            // Remembered for the keep test on the next stamp.
            doppler_.target[k] = target ? target->identity : 0;
            doppler_.seen_total[k] += best[k].seen;
            doppler_.seen_maximum[k] = std::max(doppler_.seen_maximum[k], best[k].seen);
            doppler_audio::VoiceInput input;
            input.target = target;
            input.listener_position = lp;
            input.listener_velocity = lv;
            input.frame_seconds = dt;
            input.level = intensity;
            input.replay = doppler_replay_;
            input.diagnostics = doppler_diagnostics_;
            // Diagnostics replace whatever intensity was chosen above with the full level.
            if (doppler_diagnostics_) input.level = 100;
            // Noted before the update, as a changed count afterwards is how a newly started voice
            // is recognised.
            const std::uint64_t announced = voices[k].announcements;
            doppler_audio::update_voice(voices[k], input, *profiles[k], audio_->voice_counters()[k],
                                        audio_->printed_phases());
            if (auto& evidence = audio_->evidence(); evidence.enabled) {
                audio_saturating_increment(evidence.doppler_visits[k], best[k].seen);
                audio_saturating_increment(evidence.doppler_eligible[k], best[k].eligible);
                if (voices[k].announcements != announced)
                    audio_saturating_increment(evidence.doppler_starts[k]);
                // The count is cut to 65535 before the comparison, so the narrowing cast loses
                // nothing.
                evidence.doppler_max_candidates[k] = static_cast<std::uint16_t>(
                    std::max<std::uint64_t>(evidence.doppler_max_candidates[k],
                                            std::min<std::uint64_t>(best[k].seen, UINT16_MAX)));
            }
        }
        // Counted once per new stamp, not once per voice.
        if (auto& evidence = audio_->evidence(); evidence.enabled)
            audio_saturating_increment(evidence.doppler_updates);
        audio_->note_announced_voices();
    }
    // Runs on every call, after a reset or an unchanged stamp too, because the cleared frame holds
    // none of these sources.
    for (std::size_t k = 0; k < 3; ++k) {
        const VoiceProfile& profile = *profiles[k];
        const auto& voice = voices[k];
        AudioSource source(profile.source, sound_locator(profile.asset));
        // The generation follows the announcements, so a voice announced again is a new playback
        // under the same id. It starts at 1: counts of 0 and 1 both give 1.
        source.generation = voice.announcements == 0 ? 1 : voice.announcements;
        source.position = AudioPoint{voice.position[0], voice.position[1], voice.position[2]};
        source.attenuation = AudioAttenuation{12.0f, profile.attenuation_maximum, 0.64f};
        source.gain = voice.gain * audio_->effects_gain();
        source.pitch = voice.pitch;
        source.playing = voice.announced;
        source.looping = profile.looping;
        if (auto written = audio_->frame().set_source(source); !written) return written;
    }
    return {};
}

}  // namespace drav_game_product
