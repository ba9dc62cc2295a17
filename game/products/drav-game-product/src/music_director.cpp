// The music director: decks, crossfades, commands, the residency gate and the host's reports,
// track selection, and the events and status it reports.

#include "drav_game_product/music/game_music.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace drav_game_product::music {

namespace {

using player_settings::GameplayMusicPolicy;
using player_settings::MusicPlayMode;

// Plays the soundtrack on two decks, the current one and an incoming one that fades in over it.
// Each update either fades everything out when music is silenced, or starts the current deck and
// then lets it play alone, redirects the incoming deck or advances the crossfade. Commands and
// situation changes only leave state behind for a later update to act on. observe_residency and
// accept_playback decide whether a deck is ready, and append_sources turns the decks into audio
// sources. The first observe_residency call must precede the update that creates a deck if that
// deck is to wait for its sound.
constexpr float kManualCrossfade = 0.85f;
constexpr std::size_t kHistory = 12;
// Length of recent_, the started tracks that select avoids while others remain; history_ is longer
// and serves the Previous command.
constexpr std::size_t kRecent = 3;
constexpr std::uint64_t kRandomMultiplier = 0x5851f42d4c957f2dull;
constexpr std::uint64_t kRandomIncrement = 0x14057b7ef767814full;

// Ends the process on a state the surrounding code relies on never meeting; it does not return, so
// callers need no fallback.
[[noreturn]] void invariant_failed(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

float move_toward(float value, float target, float step) noexcept {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

bool contains(const std::vector<std::size_t>& list, std::size_t value) noexcept {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- Constants.

float situation_gain(MusicSituation situation) noexcept {
    // Full-level loudness per situation; target_gain scales it by the player's level.
    switch (situation) {
        case MusicSituation::Title:
            return 0.56f;
        case MusicSituation::Lobby:
            return 0.50f;
        case MusicSituation::Deployment:
            return 0.46f;
        case MusicSituation::Exploration:
            return 0.34f;
        case MusicSituation::Combat:
            return 0.39f;
        case MusicSituation::Critical:
            return 0.43f;
        case MusicSituation::Victory:
            return 0.48f;
        case MusicSituation::Defeat:
            return 0.38f;
    }
    // Reached only by a value outside the named situations, which is then given the Title gain.
    return 0.56f;
}

float situation_crossfade(MusicSituation situation) noexcept {
    // Fade lengths for changes caused by the situation; natural changes use the track's own
    // crossfade and manual ones kManualCrossfade.
    switch (situation) {
        case MusicSituation::Critical:
            return 1.5f;
        case MusicSituation::Victory:
        case MusicSituation::Defeat:
            return 2.5f;
        default:
            return 4.0f;
    }
}

// The intensity against which selection_weight measures each track: the nearer a track's own
// value, the likelier it is to be drawn.
std::int32_t situation_intensity(MusicSituation situation) noexcept {
    switch (situation) {
        case MusicSituation::Title:
            return 38;
        case MusicSituation::Lobby:
            return 35;
        case MusicSituation::Deployment:
            return 64;
        case MusicSituation::Exploration:
            return 40;
        case MusicSituation::Combat:
            return 75;
        case MusicSituation::Critical:
            return 92;
        case MusicSituation::Victory:
            return 72;
        case MusicSituation::Defeat:
            return 42;
    }
    return 38;
}

// ---- Events.

std::string_view track_start_reason_name(TrackStartReason reason) noexcept {
    switch (reason) {
        case TrackStartReason::Initial:
            return "initial";
        case TrackStartReason::Manual:
            return "manual";
        case TrackStartReason::Natural:
            return "natural";
        case TrackStartReason::Situation:
            return "situation";
    }
    return "initial";
}

std::string GameMusicEvent::record() const {
    // std::visit needs an overload for every alternative of the event, so a new event type does
    // not compile until it has a line here.
    struct Line {
        std::string operator()(const CatalogueReady& e) const {
            return fmt::format("[music] event=catalogue_ready tracks={} schema={}", e.tracks,
                               e.schema);
        }
        std::string operator()(const CatalogueRejected&) const {
            return "[music] event=catalogue_rejected";
        }
        std::string operator()(const TrackStarted& e) const {
            return fmt::format(
                "[music] event=track_started track={} title={} situation={} reason={}", e.track,
                e.title, music_situation_name(e.situation), track_start_reason_name(e.reason));
        }
        std::string operator()(const SituationChanged& e) const {
            return fmt::format("[music] event=situation_changed from={} to={} track={}",
                               music_situation_name(e.from), music_situation_name(e.to),
                               e.track ? std::string_view(*e.track) : std::string_view("none"));
        }
    };
    return std::visit(Line{}, value);
}

// A ring buffer that gives up its oldest event when full, so the newest is always kept. The write
// position is head_ + count_ wrapped: with a capacity of 4, head 3 and count 2, it would be slot
// 1.
void MusicEventQueue::push(GameMusicEvent event) {
    if (count_ == kCapacity) {
        events_[head_] = GameMusicEvent{};
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    events_[(head_ + count_) % kCapacity] = std::move(event);
    ++count_;
}

// Formats the events oldest first and leaves the queue empty, so each event is reported once.
// Slots are reset as they are read, to let go of the strings they held.
std::vector<std::string> MusicEventQueue::drain_records() {
    std::vector<std::string> lines;
    if (count_ == 0) return lines;
    lines.reserve(count_);
    while (count_ > 0) {
        lines.push_back(events_[head_].record());
        events_[head_] = GameMusicEvent{};
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    return lines;
}

// ---- Creation.

GameMusic::GameMusic(std::optional<SoundtrackCatalogue> catalogue)
    : catalogue_(std::move(catalogue)) {
    // One place more than the limit, because announce_start appends before it trims.
    history_.reserve(kHistory + 1);
    recent_.reserve(kRecent + 1);
    if (catalogue_) {
        // mark_unavailable admits each index once, so this is the most the list can hold.
        unavailable_.reserve(catalogue_->tracks.size());
        events_.push({CatalogueReady{catalogue_->schema_version, catalogue_->tracks.size()}});
    } else {
        events_.push({CatalogueRejected{}});
    }
}

// The reference points into catalogue_. Callers must have made sure there is a catalogue; a
// missing one or a bad index aborts.
const SoundtrackTrack& GameMusic::track(std::size_t index) const noexcept {
    if (!catalogue_ || index >= catalogue_->tracks.size()) {
        invariant_failed("music methods are gated by an admitted catalogue");
    }
    return catalogue_->tracks[index];
}

MusicDeck GameMusic::new_deck(std::size_t track_index, std::uint8_t slot,
                              TrackStartReason reason) noexcept {
    // Each deck gets a fresh serial, sent out as the source's generation so that reports can be
    // matched to it. At the maximum it stays put rather than wrapping to zero.
    if (serial_ != std::numeric_limits<std::uint64_t>::max()) ++serial_;
    MusicDeck deck;
    deck.track = track_index;
    deck.serial = serial_;
    deck.slot = slot;
    deck.reason = reason;
    // Until observe_residency has been called, hold_ is unset and decks are ready at once.
    // Afterwards a new deck waits for both a Loaded report and a resident asset.
    deck.report = hold_ ? MusicPlaybackReport::Pending : MusicPlaybackReport::Loaded;
    deck.ready = !hold_;
    deck.state = DeckState::Prepared;
    return deck;
}

float GameMusic::target_gain() const noexcept {
    return situation_gain(situation_) * settings_.level;
}

// How long a track must have played before a change of situation may replace it. The urgent
// situations override the track's own figure; natural and manual changes don't consult it.
float GameMusic::minimum_play(const SoundtrackTrack& t) const noexcept {
    switch (situation_) {
        case MusicSituation::Deployment:
            return 15.0f;
        case MusicSituation::Critical:
        case MusicSituation::Victory:
        case MusicSituation::Defeat:
            return 8.0f;
        default:
            return t.minimum_play_seconds;
    }
}

// The Menus policy silences only gameplay situations, while Off silences everything.
bool GameMusic::silenced() const noexcept {
    return settings_.mode == MusicPlayMode::Off ||
           (settings_.policy == GameplayMusicPolicy::Menus && is_gameplay_situation(situation_));
}

// ---- The frame.

void GameMusic::update(float seconds) {
    if (stopped_ || !catalogue_) return;
    // A negative or NaN step counts as zero, and a long one is capped: a 2-second stall moves
    // clocks and fades by 0.25 seconds.
    const float d = seconds > 0.0f ? std::min(seconds, 0.25f) : 0.0f;
    // pending_ is left alone here, so a command given during silence waits for an audible frame.
    if (silenced()) {
        fade_out_silenced(d);
        return;
    }
    start_current(d);
    if (!incoming_.exists()) {
        play_current_alone(d);
        return;
    }
    if (redirect_incoming()) return;
    advance_crossfade(d);
}

// Both decks fade out; once neither is heard they are dropped.
void GameMusic::fade_out_silenced(float d) noexcept {
    for (MusicDeck* deck : {&current_, &incoming_}) {
        if (!deck->exists()) continue;
        // Half a unit per second, so a gain of 0.25 takes half a second to reach zero. If music is
        // allowed again before that, the decks are still there and carry on.
        deck->gain = move_toward(deck->gain, 0.0f, 0.5f * d);
        if (deck->ready && deck->state == DeckState::Started) deck->elapsed += d;
    }
    const bool audible = (current_.exists() && current_.gain > 0.0f) ||
                         (incoming_.exists() && incoming_.gain > 0.0f);
    if (!audible) {
        current_ = {};
        incoming_ = {};
    }
}

// The first track chosen when nothing plays, started once it is ready, and its clock.
void GameMusic::start_current(float d) {
    if (!current_.exists() && !incoming_.exists()) {
        // Nothing is playing, so nothing is excluded and the second argument is ignored.
        if (const auto chosen = select(false, 0)) {
            current_ = new_deck(*chosen, 0, TrackStartReason::Initial);
            // Remembers which situation the track was chosen for; play_current_alone compares
            // against it to notice a change.
            choice_situation_ = situation_;
            handoff_armed_ = false;
        }
    }
    // The start is announced here and not at creation, so a deck dropped while still loading never
    // enters the history or the events.
    if (current_.state == DeckState::Prepared && current_.ready) {
        current_.state = DeckState::Started;
        announce_start(current_.track, current_.reason);
    }
    if (current_.state == DeckState::Started && current_.ready) current_.elapsed += d;
}

// One deck: a pending command, the natural crossfade before the track's end, or a change of
// situation the track does not serve begins the next track; else its gain follows the target.
void GameMusic::play_current_alone(float d) {
    // While the current deck is still loading, a pending command stays queued.
    if (current_.exists() && !current_.ready) return;
    if (pending_) {
        // Taken out of pending_ before it is tried, so a command that finds no track, such as Play
        // with an unknown id, is dropped instead of being retried each frame.
        const GameMusicCommand command = std::move(*pending_);
        pending_.reset();
        if (begin_manual(command)) return;
    }
    if (!current_.exists()) return;
    const SoundtrackTrack& playing = track(current_.track);
    // The moment the closing fade should begin. The next track is chosen up to 15 seconds earlier
    // to give it time to load: a 180-second track with a 6-second crossfade chooses at 159 and
    // hands over at 174.
    const float end = playing.duration_seconds - playing.crossfade_seconds;
    if (current_.elapsed >= std::max(end - 15.0f, 0.0f)) {
        if (const auto next = select(true, current_.track)) {
            begin_crossfade(*next, playing.crossfade_seconds, TrackStartReason::Natural);
            // Armed after begin_crossfade, because that call clears the flag. Until handoff_at_
            // the prepared deck stays silent.
            handoff_armed_ = true;
            handoff_at_ = end;
        }
        return;
    }
    if (playing.has_role(situation_)) {
        // A track that serves the new situation simply plays on, and counts as chosen for it.
        choice_situation_ = situation_;
    } else if (settings_.policy != GameplayMusicPolicy::Continuous &&
               current_.elapsed >= minimum_play(playing) && choice_situation_ != situation_) {
        if (const auto next = select(true, current_.track)) {
            begin_crossfade(*next, situation_crossfade(situation_), TrackStartReason::Situation);
        }
    }
    approach_current_gain(d);
}

// An incoming deck not yet started: a pending command takes it over or replaces it, and a change
// of situation retargets a natural crossfade. True when the frame ends here.
bool GameMusic::redirect_incoming() {
    // Only an incoming deck that has not started can be redirected. Once it is sounding, the
    // command waits until the crossfade ends and play_current_alone takes it.
    if (incoming_.state == DeckState::Prepared && pending_) {
        const GameMusicCommand command = std::move(*pending_);
        pending_.reset();
        if (command.kind == GameMusicCommand::Kind::Next &&
            incoming_.reason == TrackStartReason::Natural) {
            // The track already prepared is itself the next one, so it is kept with whatever has
            // loaded. Disarming the hand-off lets it start as soon as it is ready.
            incoming_.reason = TrackStartReason::Manual;
            handoff_armed_ = false;
            fade_seconds_ = kManualCrossfade;
            return true;
        }
        // begin_crossfade refuses to act while an incoming deck exists, so the deck is moved aside
        // first and put back if the command finds no track. It keeps its serial, so reports about
        // it still match.
        const MusicDeck aside = incoming_;
        const bool armed = handoff_armed_;
        const float at = handoff_at_;
        incoming_ = {};
        handoff_armed_ = false;
        if (begin_manual(command)) return true;
        incoming_ = aside;
        handoff_armed_ = armed;
        handoff_at_ = at;
    }

    // A natural follow-up was chosen for the old situation; if the playing track doesn't serve the
    // new one, the change should not wait for the track's end.
    if (current_.exists() && incoming_.state == DeckState::Prepared &&
        incoming_.reason == TrackStartReason::Natural &&
        settings_.policy != GameplayMusicPolicy::Continuous && choice_situation_ != situation_) {
        const SoundtrackTrack& playing = track(current_.track);
        if (!playing.has_role(situation_) && current_.elapsed >= minimum_play(playing)) {
            if (const auto next = select(true, current_.track)) {
                if (!incoming_.exists()) invariant_failed("existing incoming deck");
                // The same track was drawn again, so the deck and its loading are kept and only
                // the timing and reason change. With the reason no longer Natural, this block is
                // not entered again for the deck.
                if (*next == incoming_.track) {
                    handoff_armed_ = false;
                    fade_seconds_ = situation_crossfade(situation_);
                    incoming_.reason = TrackStartReason::Situation;
                } else {
                    incoming_ = {};
                    begin_crossfade(*next, situation_crossfade(situation_),
                                    TrackStartReason::Situation);
                    return true;
                }
            }
        }
    }
    return false;
}

// The crossfade runs once the incoming deck is ready and its hand-off time has come; at its end
// the incoming deck becomes the current one.
void GameMusic::advance_crossfade(float d) {
    // An armed hand-off waits for the current track's clock, unless that deck has gone, in which
    // case there is nothing to wait for.
    const bool advance = incoming_.ready &&
                         (!handoff_armed_ || !current_.exists() || current_.elapsed >= handoff_at_);
    if (!advance) {
        approach_current_gain(d);
        return;
    }
    if (incoming_.state == DeckState::Prepared) {
        incoming_.state = DeckState::Started;
        announce_start(incoming_.track, incoming_.reason);
    }
    incoming_.elapsed += d;
    fade_elapsed_ += d;
    // A linear fade: with a target of 0.5 and a quarter of the time gone, the decks get 0.375 and
    // 0.125. The target is read anew each frame, so level and situation changes take effect during
    // the fade.
    const float p = std::clamp(fade_elapsed_ / fade_seconds_, 0.0f, 1.0f);
    const float g = target_gain();
    if (current_.exists()) current_.gain = (1.0f - p) * g;
    incoming_.gain = p * g;
    if (p >= 1.0f) {
        // The deck is copied whole, slot and serial included, so its source keeps its id and
        // generation and is not seen as a new one.
        current_ = incoming_;
        incoming_ = {};
        choice_situation_ = situation_;
    }
}

void GameMusic::approach_current_gain(float d) noexcept {
    if (current_.state != DeckState::Started || !current_.ready) return;
    // At 0.35 per second, silence to the full Title gain of 0.56 takes 1.6 seconds.
    current_.gain = move_toward(current_.gain, target_gain(), 0.35f * d);
}

void GameMusic::begin_crossfade(std::size_t track_index, float seconds,
                                TrackStartReason reason) noexcept {
    if (incoming_.exists()) return;
    // The new deck takes the slot the current one does not use, since the slot goes into the
    // source id and the two must differ while both play.
    const std::uint8_t slot =
        current_.exists() ? static_cast<std::uint8_t>(1 - current_.slot) : std::uint8_t{0};
    incoming_ = new_deck(track_index, slot, reason);
    fade_elapsed_ = 0.0f;
    // The lower bound also keeps advance_crossfade from dividing by zero.
    fade_seconds_ = std::clamp(seconds, 0.5f, 12.0f);
    handoff_armed_ = false;
}

// Returns false when the command names no playable track, which lets redirect_incoming restore the
// deck it set aside. Callers must have no incoming deck, or the choice would not be started.
bool GameMusic::begin_manual(const GameMusicCommand& command) {
    using Kind = GameMusicCommand::Kind;
    std::optional<std::size_t> choice;
    switch (command.kind) {
        case Kind::Next:
            choice = select(current_.exists(), current_.track);
            break;
        case Kind::Previous:
            if (current_.exists()) {
                // Falls back to restarting the current track. Only the latest different entry is
                // considered: with history 2, 5, 7 and track 7 playing the choice is 5, or 7 again
                // if 5 is disabled.
                choice = current_.track;
                for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
                    if (*it == current_.track) continue;
                    if (enabled(track(*it).id)) choice = *it;
                    break;
                }
            } else if (!history_.empty() && enabled(track(history_.back()).id)) {
                choice = history_.back();
            }
            break;
        case Kind::Replay:
            if (current_.exists()) choice = current_.track;
            break;
        case Kind::Play:
            for (std::size_t k = 0; k < catalogue_->tracks.size(); ++k) {
                if (catalogue_->tracks[k].id == command.track_id && enabled(command.track_id)) {
                    choice = k;
                    break;
                }
            }
            break;
        // submit_command handles these at once and never stores them in pending_.
        case Kind::NowPlaying:
        case Kind::Situation:
        case Kind::Stop:
            break;
    }
    if (!choice) return false;
    if (!incoming_.exists()) {
        begin_crossfade(*choice, kManualCrossfade, TrackStartReason::Manual);
        fade_elapsed_ = 0.0f;
        fade_seconds_ = kManualCrossfade;
        handoff_armed_ = false;
    }
    return true;
}

void GameMusic::announce_start(std::size_t track_index, TrackStartReason reason) {
    // Immediate repeats are not recorded twice.
    if (history_.empty() || history_.back() != track_index) history_.push_back(track_index);
    if (history_.size() > kHistory) history_.erase(history_.begin());
    // Erasing first moves a repeated track to the newest place without a duplicate: 3, 5, 7
    // becomes 3, 7, 5 when 5 starts.
    std::erase(recent_, track_index);
    recent_.push_back(track_index);
    if (recent_.size() > kRecent) recent_.erase(recent_.begin());
    const SoundtrackTrack& started = track(track_index);
    push_event({TrackStarted{situation_, reason, started.id, started.title}});
}

// Records and announces the change but touches no deck; the next update decides whether the music
// should follow. The event names the current track, else the incoming one, else none.
void GameMusic::set_situation(MusicSituation situation) {
    if (stopped_ || !catalogue_ || situation == situation_) return;
    const MusicSituation from = situation_;
    situation_ = situation;
    std::optional<std::string> id;
    if (current_.exists()) {
        id = track(current_.track).id;
    } else if (incoming_.exists()) {
        id = track(incoming_.track).id;
    }
    push_event({SituationChanged{from, situation, std::move(id)}});
}

void GameMusic::stop() noexcept {
    current_ = {};
    incoming_ = {};
    pending_.reset();
    // With this set, update and set_situation do nothing, and submit_command ignores everything
    // but another Stop.
    stopped_ = true;
}

void GameMusic::submit_command(const GameMusicCommand& command) {
    using Kind = GameMusicCommand::Kind;
    if (stopped_) {
        if (command.kind == Kind::Stop) stop();
        return;
    }
    switch (command.kind) {
        case Kind::NowPlaying:
            return;
        case Kind::Situation:
            set_situation(command.situation);
            return;
        case Kind::Stop:
            stop();
            return;
        case Kind::Next:
        case Kind::Previous:
        case Kind::Replay:
        case Kind::Play:
            // There is one place for a waiting command, so a later one replaces an earlier one not
            // yet taken up.
            pending_ = command;
            return;
    }
}

// ---- Residency and the host's reports.

void GameMusic::mark_unavailable(std::size_t track_index) {
    // Keeps the list sorted and free of duplicates, which the binary search itself depends on.
    const auto at = std::lower_bound(unavailable_.begin(), unavailable_.end(), track_index);
    if (at == unavailable_.end() || *at != track_index) unavailable_.insert(at, track_index);
}

void GameMusic::observe_residency(const MusicResidency& residency) {
    // From now on new decks start out not ready, whatever the residency says about the present
    // ones.
    hold_ = true;
    for (MusicDeck* deck : {&current_, &incoming_}) {
        if (!deck->exists()) continue;
        // A deck reported as having no sound is dropped even if its asset is resident.
        bool drop = deck->report == MusicPlaybackReport::WithoutSound;
        if (!drop) {
            const auto& asset = track(deck->track).asset;
            if (!asset) invariant_failed("admitted soundtrack has a normalized asset");
            switch (residency.state(*asset)) {
                case MusicResidencyState::Pending:
                    // Also applies to a deck already started: its source stops playing and its
                    // clock halts until it is ready again.
                    deck->ready = false;
                    break;
                case MusicResidencyState::Unavailable:
                    drop = true;
                    break;
                case MusicResidencyState::Resident:
                    deck->ready = deck->report == MusicPlaybackReport::Loaded;
                    break;
            }
        }
        if (drop) {
            // Must precede the reset, which clears the track index. The track is then left out of
            // later selections.
            mark_unavailable(deck->track);
            *deck = {};
            // The armed time belonged to the dropped deck and must not delay the next one.
            if (deck == &incoming_) handoff_armed_ = false;
        }
    }
}

void GameMusic::accept_playback(const drav_audio::AudioSource& source, MusicPlaybackReport report) {
    if (!catalogue_) return;
    for (MusicDeck* deck : {&current_, &incoming_}) {
        if (!deck->exists()) continue;
        const auto& asset = track(deck->track).asset;
        // Id, asset and generation must all match. Replaying a track can reuse both slot and
        // asset, so the generation is what rejects a late report about an earlier deck. The report
        // is only stored; observe_residency acts on it.
        if (source.id == kMusicSourceBase + deck->slot && asset &&
            source.asset.as_str() == asset->as_str() && source.generation == deck->serial) {
            deck->report = report;
        }
    }
}

// Decks not yet started are sent too, with playing off. The first refused source ends the call,
// and one set before it stays in the frame.
std::expected<void, drav_audio::AudioFrameError> GameMusic::append_sources(
    drav_audio::AudioFrame& frame) const {
    for (const MusicDeck* deck : {&current_, &incoming_}) {
        if (!deck->exists()) continue;
        const auto& asset = track(deck->track).asset;
        if (!asset) invariant_failed("admitted soundtrack has a normalized asset");
        drav_audio::AudioSource source(kMusicSourceBase + deck->slot, *asset);
        source.generation = deck->serial;
        source.gain = deck->gain;
        source.pitch = 1.0f;
        source.playing = deck->ready && deck->state == DeckState::Started;
        // A source plays once; repeats come from select choosing the track again, on a new deck.
        source.looping = false;
        source.listener_relative = true;
        if (auto set = frame.set_source(source); !set) return set;
    }
    return {};
}

// ---- Selection.

bool GameMusic::enabled(std::string_view id) const noexcept {
    if (catalogue_) {
        for (const std::size_t k : unavailable_) {
            if (k < catalogue_->tracks.size() && catalogue_->tracks[k].id == id) return false;
        }
    }
    for (const auto& disabled : settings_.disabled) {
        if (disabled == id) return false;
    }
    return true;
}

double GameMusic::selection_weight(std::size_t index) const noexcept {
    const SoundtrackTrack& t = track(index);
    // The floor leaves a track with zero or negative weight a small chance of being drawn.
    const double w = static_cast<double>(std::max(t.weight, 0.001f));
    if (settings_.mode != MusicPlayMode::Adaptive) return w;
    const double role = t.has_role(situation_) ? 2.5 : 0.35;
    // Widened to 64 bits so that extreme intensities cannot overflow the subtraction.
    const std::int64_t difference = static_cast<std::int64_t>(t.intensity) -
                                    static_cast<std::int64_t>(situation_intensity(situation_));
    const double distance = static_cast<double>(difference < 0 ? -difference : difference);
    // Worked case: in Combat (75), a track of intensity 60 and weight 1 that has the role is 15
    // away, so closeness is 1.0 and the result 2.5. From a distance of 95 on, closeness stays at
    // 0.2.
    const double closeness = std::clamp(1.15 - distance / 100.0, 0.2, 1.15);
    return role * w * closeness;
}

double GameMusic::next_fraction() noexcept {
    // Unsigned arithmetic wraps by design. The upper 32 bits divided by 2 to the 32nd give a value
    // from 0 up to but not including 1.
    random_ = random_ * kRandomMultiplier + kRandomIncrement;
    return static_cast<double>(random_ >> 32) / 4294967296.0;
}

// Narrows the playable tracks step by step, then draws by weight. Each later filter is dropped if
// it would leave nothing, so the result is empty only without a catalogue or when every track is
// disabled or unavailable.
std::optional<std::size_t> GameMusic::select(bool exclude, std::size_t current) {
    if (!catalogue_) return std::nullopt;
    const auto& tracks = catalogue_->tracks;
    std::vector<std::size_t> candidates;
    candidates.reserve(tracks.size());
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        if (!contains(unavailable_, k) && enabled(tracks[k].id)) candidates.push_back(k);
    }
    if (candidates.empty()) return std::nullopt;

    std::vector<std::size_t> pool;
    if (settings_.mode == MusicPlayMode::Favourites) {
        for (const std::size_t k : candidates) {
            const auto& favourites = settings_.favourites;
            if (std::find(favourites.begin(), favourites.end(), tracks[k].id) != favourites.end()) {
                pool.push_back(k);
            }
        }
    }
    // Applies outside Favourites mode, and within it when no favourite is playable.
    if (pool.empty()) pool = candidates;

    // Music starting from silence on the title situation opens with the title theme, if it is
    // playable, before any chance is involved.
    if (settings_.mode == MusicPlayMode::Adaptive && !exclude &&
        situation_ == MusicSituation::Title) {
        for (const std::size_t k : candidates) {
            if (tracks[k].id == kTitleTheme) return k;
        }
    }

    if (settings_.mode == MusicPlayMode::Album) {
        std::stable_sort(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) {
            return tracks[a].order < tracks[b].order;
        });
        if (exclude) {
            for (const std::size_t k : pool) {
                // Index and order agree in an admitted catalogue, so a larger index means later in
                // the album. With 1, 4 and 6 playable, 4 leads to 6, and 6 wraps round to 1.
                if (k > current) return k;
            }
        }
        return pool.front();
    }

    // A lone track stays in the pool, so it can follow itself.
    if (exclude && pool.size() > 1) std::erase(pool, current);
    std::vector<std::size_t> fresh;
    for (const std::size_t k : pool) {
        if (!contains(recent_, k)) fresh.push_back(k);
    }
    // When everything left was heard recently, repeats are allowed again.
    if (fresh.empty()) fresh = pool;
    std::vector<std::size_t> draw;
    if (settings_.mode == MusicPlayMode::Adaptive) {
        for (const std::size_t k : fresh) {
            if (tracks[k].has_role(situation_)) draw.push_back(k);
        }
    }
    // If no fresh track serves the situation, or the mode is not Adaptive, the draw is over all
    // fresh ones.
    if (draw.empty()) draw = fresh;

    double total = 0.0;
    for (const std::size_t k : draw)
        total += selection_weight(k);
    // Walks the weights until the drawn amount is used up: with weights 2.5 and 0.5 and a fraction
    // of 0.9, x is 2.7, then 0.2, then -0.3, so the second is chosen.
    double x = total * next_fraction();
    for (const std::size_t k : draw) {
        x -= selection_weight(k);
        if (x <= 0.0) return k;
    }
    // Reached only if rounding leaves x slightly above zero after the last weight.
    return draw.back();
}

// ---- Status.

std::optional<MusicNowPlaying> GameMusic::now_playing() const noexcept {
    const bool current = current_.state == DeckState::Started;
    const bool incoming = incoming_.state == DeckState::Started;
    const MusicDeck* heard = nullptr;
    if (current && incoming) {
        // During a crossfade the louder deck is reported, so the status changes over just past the
        // midpoint; a tie stays with the current deck.
        heard = incoming_.gain > current_.gain ? &incoming_ : &current_;
    } else if (current) {
        heard = &current_;
    } else if (incoming) {
        heard = &incoming_;
    }
    if (!heard) return std::nullopt;
    MusicNowPlaying status;
    status.track = heard->track;
    status.elapsed = heard->elapsed;
    status.duration = track(heard->track).duration_seconds;
    status.situation = situation_;
    return status;
}

}  // namespace drav_game_product::music
