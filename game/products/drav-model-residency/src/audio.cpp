/*
 * Turns a JSON catalogue of sounds into residency resource specs, then keeps the session's
 * requests and leases in step with the sounds currently wanted. declare comes first and yields the
 * table of assets; a reconcile call marks the wanted entries afresh and passes on to settle, which
 * carries an entry from request to lease. state reads that table without touching the session, and
 * retire gives back what is still held. A failure recorded on an asset stays there, so that sound
 * is not requested again.
 */
#include "drav_game_product/model_residency/audio.h"
#include "drav_core/hex.h"

#include "drav_audio/audio_frame.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_settings/settings.h"
#include "drav_json/json.h"
#include "drav_json/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace drav_game_product::model_residency {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;

namespace {

// Matched against catalogue paths as whole strings in declare; a name the catalogue lacks pins
// nothing and is no error.
constexpr std::array<std::string_view, 5> kPinned = {
    "sounds/rocket-launch.wav", "sounds/explosion-ship.wav", "sounds/laser-beam-tail.wav",
    "sounds/explosion-impact.wav", "sounds/laser-beam-start.wav"};
constexpr std::string_view kMusic = "sounds/music/";

constexpr std::array<drav_json::Field, 2> kDocumentFields{{{"schemaVersion"}, {"assets"}}};
// The order is the index order entry_spec reads by: 0 to 3 are its texts, 4 to 6 its sizes. Moving
// a field here without changing those loops would mix them up.
constexpr std::array<drav_json::Field, 7> kAssetFields{{{"asset"},
                                                        {"sha256"},
                                                        {"format"},
                                                        {"buffering"},
                                                        {"inputBytes"},
                                                        {"preparedBytes"},
                                                        {"deviceBytes"}}};

bool path_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == '/' || c == '_';
}

bool is_music(std::string_view path) {
    return path.size() >= 13 && path.starts_with(kMusic);
}

// The text after the file name's last "." when that dot is not the name's first character.
std::string_view extension(std::string_view path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // "sounds/.wav" therefore has no extension, while "sounds/a.b.wav" has "wav".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// Checks one catalogue entry completely and builds its spec. Any defect gives nullopt, which
// declare turns into a refusal of the whole catalogue.
std::optional<drav_residency::ResourceSpec> entry_spec(drav_json::Value value, std::uint64_t id) {
    drav_json::RecordReader reader(kAssetFields, drav_json::UnknownKeys::refuse,
                                   drav_json::ArrayForm::refuse);
    if (!reader.read(value)) return std::nullopt;
    std::array<std::string_view, 4> texts;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto field = reader.get(i);
        if (!field || !field->is_string()) return std::nullopt;
        texts[i] = field->string();
    }
    std::array<std::uint64_t, 3> sizes{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto field = reader.get(4 + i);
        const auto number = field ? field->to_u64() : std::nullopt;
        // A size of zero is refused like a missing one or one that does not fit 64 bits.
        if (!number || *number == 0) return std::nullopt;
        sizes[i] = *number;
    }
    const auto [path, sha, format, buffering] = texts;
    // The comparison is case-sensitive: "sounds/a.WAV" with format "wav" is refused.
    if (extension(path) != format) return std::nullopt;
    std::uint32_t code = 0;
    if (format == "wav" && buffering == "single") {
        code = drav_residency::kAudioWavSingle;
    } else if (format == "mp3" && buffering == "queued" && is_music(path)) {
        // Queued MP3 is accepted only under the music directory; a single-buffer WAV may lie there
        // as well.
        code = drav_residency::kAudioMp3Queued;
    } else {
        return std::nullopt;
    }
    if (!path.starts_with("sounds/") || !drav_audio::AudioAssetLocator::try_new(path) ||
        !std::all_of(path.begin(), path.end(), path_char)) {
        return std::nullopt;
    }
    drav_core::sha256::Digest digest{};
    if (!drav_core::hex::decode_into(sha, digest, drav_core::hex::Digits::AnyCase))
        return std::nullopt;
    // The id arrives as 64 bits so that an overflow is seen here instead of being wrapped by the
    // cast below. If the highest existing id is 4294967295, the first sound would get 4294967296
    // and is refused.
    if (id == 0 || id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    auto source = drav_residency::ResourceSource::try_new(drav_residency::kSourceKindSound, path);
    if (!source) return std::nullopt;
    return drav_residency::ResourceSpec{
        *drav_residency::ResourceId::try_new(static_cast<std::uint32_t>(id)),
        std::move(*source),
        digest,
        drav_residency::kStorageAudio,
        code,
        sizes[0],
        sizes[1],
        sizes[2],
        {}};
}

// The loading workers take the highest priority first. A track's decode is long (minutes of MP3
// on a slow machine) and cannot be stopped once a worker has it, so the arena's models and the
// match's sounds go ahead of it; the pinned sounds, wanted all the time, come last.
constexpr std::uint8_t kTrackPriority = 96;
// Guards the order described above at build time: pinned sounds at 64, tracks at 96, models above
// that. A change to the model priority that breaks the order stops the build.
static_assert(kTrackPriority < kModelRequestOptions.priority && kTrackPriority > 64);

// Music is tested first, so a track keeps its own priority whether or not it is pinned. Other
// sounds get 128, or 64 when pinned.
std::uint8_t priority_of(std::string_view path, bool pinned) {
    if (is_music(path)) return kTrackPriority;
    return pinned ? 64 : 128;
}

}  // namespace

bool audio_disabled_by_environment() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::audio_disabled);
}

// Appends one spec per catalogue asset to specs and returns the matching demand table. New ids
// continue after the highest one present: with a highest id of 40, three assets become 41, 42 and
// 43. The new specs are gathered aside and appended only when all have passed, so a refused
// catalogue leaves specs as it was.
std::expected<AudioDemand, ResourceError> AudioDemand::declare(
    std::vector<drav_residency::ResourceSpec>& specs, std::string_view catalogue, bool disabled) {
    const auto invalid = std::unexpected(ResourceError::InvalidData);
    std::uint64_t base = 0;
    // The specs need not be sorted by id, hence the search for the maximum. An empty list gives 0,
    // and the first sound then gets id 1.
    for (const auto& spec : specs)
        base = std::max<std::uint64_t>(base, spec.id.get());
    const auto document =
        drav_json::parse(catalogue, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    if (!document) return invalid;
    drav_json::RecordReader reader(kDocumentFields, drav_json::UnknownKeys::refuse,
                                   drav_json::ArrayForm::refuse);
    if (!reader.read(document->root())) return invalid;
    const auto version = reader.get(0) ? reader.get(0)->to_u32() : std::nullopt;
    const auto assets = reader.get(1);
    if (!version || !assets || !assets->is_array()) return invalid;
    // An empty asset list is refused just as an overlong one is.
    if (*version != 1 || assets->size() < 1 || assets->size() > kMaxAudioAssets) return invalid;
    std::vector<drav_residency::ResourceSpec> declared;
    AudioDemand demand;
    std::uint64_t index = 0;
    for (drav_json::Value element : assets->elements()) {
        auto spec = entry_spec(element, base + index + 1);
        ++index;
        if (!spec) return invalid;
        // Copied because the path is still needed as the table's key when the spec is moved into
        // declared.
        const std::string path(spec->source->locator());
        const bool pinned = std::find(kPinned.begin(), kPinned.end(), path) != kPinned.end();
        // Two entries with the same path refuse the catalogue; otherwise both would be declared
        // while the table could track only one of them.
        if (!demand.assets_.try_emplace(path, AudioAsset{{}, {}, spec->id, {}, false, pinned})
                 .second) {
            return invalid;
        }
        declared.push_back(std::move(*spec));
    }
    // Disabling does not shorten the catalogue: the specs are declared all the same, and only the
    // demand for them is suppressed later.
    demand.disabled_ = disabled;
    specs.insert(specs.end(), std::make_move_iterator(declared.begin()),
                 std::make_move_iterator(declared.end()));
    return demand;
}

// A path outside the catalogue is ignored here; state reports it as NotServed.
void AudioDemand::want(std::string_view path) {
    if (auto at = assets_.find(path); at != assets_.end()) at->second.wanted = true;
}

// The wanted marks are rebuilt from nothing on each call, so a source missing from this call loses
// its request or lease in settle. Pinned sounds stay wanted even with no sources. When audio is
// disabled nothing is wanted, and settle gives back whatever is held.
std::expected<void, ResourceError> AudioDemand::reconcile(drav_residency::ResourceSession& session,
                                                          std::span<const std::string_view> sources,
                                                          const ErrorLines& errors) {
    for (auto& [path, asset] : assets_)
        asset.wanted = asset.pinned && !disabled_;
    if (!disabled_) {
        for (std::string_view source : sources)
            want(source);
    }
    return settle(session, errors);
}

// The same marking for mixer sources; several sources sharing one asset set the same mark and lead
// to a single request.
std::expected<void, ResourceError> AudioDemand::reconcile(
    drav_residency::ResourceSession& session, std::span<const drav_audio::AudioSource> sources,
    const ErrorLines& errors) {
    for (auto& [path, asset] : assets_)
        asset.wanted = asset.pinned && !disabled_;
    if (!disabled_) {
        for (const drav_audio::AudioSource& source : sources)
            want(source.asset.as_str());
    }
    return settle(session, errors);
}

// Works in two passes: unwanted assets are given back first, then wanted ones are requested or
// advanced. A failing session call generally ends the pass at once with its error, leaving later
// assets for the next call; a refused request or a failed load is instead recorded on its asset
// and reported. After a completed pass an asset holds a request or a lease, not both.
std::expected<void, ResourceError> AudioDemand::settle(drav_residency::ResourceSession& session,
                                                       const ErrorLines& errors) {
    for (auto& [path, asset] : assets_) {
        if (asset.wanted) continue;
        if (asset.request) {
            // The handle is cleared only after both calls succeed, so after an error the next
            // settle still has it and can try again.
            if (auto r = session.cancel(*asset.request); !r) return r;
            if (auto r = session.forget(*asset.request); !r) return r;
            asset.request.reset();
        }
        if (asset.lease) {
            if (auto r = session.release(*asset.lease); !r) return r;
            asset.lease.reset();
        }
    }
    const auto report = [&](const std::string& path, ResourceError error) {
        errors(fmt::format("[audio-residency] status=failed asset={} error={}", path,
                           drav_residency::name(error)));
    };
    for (auto& [path, asset] : assets_) {
        // Testing failure here makes it final and keeps the report to one line per asset. The
        // first pass does not clear it, so dropping and wanting the sound again does not retry it.
        if (!asset.wanted || asset.lease || asset.failure) continue;
        if (!asset.request) {
            const auto requested = session.request(
                asset.resource, {std::nullopt, false, priority_of(path, asset.pinned)});
            if (!requested) {
                // Busy is a passing condition: nothing is recorded, and the next settle asks
                // again.
                if (requested.error() != ResourceError::Busy) {
                    asset.failure = requested.error();
                    report(path, requested.error());
                }
                continue;
            }
            asset.request = *requested;
        }
        // A fresh request is polled in the same pass, so one that is already resident gets its
        // lease without waiting for another call.
        const auto status = session.poll(*asset.request);
        if (!status) return std::unexpected(status.error());
        // A cancelled request counts as a failure here, because settle's own cancellations are
        // forgotten in the first pass and do not reach this poll.
        if (status->state == ResidencyState::Failed || status->state == ResidencyState::Cancelled) {
            if (auto r = session.forget(*asset.request); !r) return r;
            asset.request.reset();
            asset.failure = status->error.value_or(ResourceError::InvalidData);
            report(path, *asset.failure);
        } else if (status->state == ResidencyState::Resident) {
            // The lease is taken while the request still stands, and the request is dropped only
            // afterwards. On Busy the request is kept, and the next settle tries to retain again.
            const auto lease = session.retain(*asset.request);
            if (!lease) {
                if (lease.error() == ResourceError::Busy) continue;
                return std::unexpected(lease.error());
            }
            // If the request cannot be forgotten, the new lease is released, since it is not yet
            // stored in the asset and would otherwise be lost.
            if (auto r = session.forget(*asset.request); !r) {
                (void)session.release(*lease);
                return r;
            }
            asset.request.reset();
            asset.lease = *lease;
        }
    }
    return {};
}

// NotServed covers an unknown path, disabled audio and a recorded failure, none of which a later
// settle changes. NotResident means only that there is no lease yet, whether or not a request is
// under way.
AudioState AudioDemand::state(std::string_view path) const {
    const auto at = assets_.find(path);
    if (at == assets_.end() || disabled_ || at->second.failure) {
        return {AudioResidency::NotServed, std::nullopt};
    }
    if (!at->second.lease) return {AudioResidency::NotResident, std::nullopt};
    return {AudioResidency::Resident, at->second.lease};
}

// Unlike settle, this carries on past errors so that one bad handle does not keep the others held,
// and it returns the first error met. Handles whose calls failed stay in the table, so a further
// call tries them again.
std::optional<ResourceError> AudioDemand::retire(drav_residency::ResourceSession& session) {
    std::optional<ResourceError> first;
    const auto note = [&](ResourceError error) {
        if (!first) first = error;
    };
    for (auto& [path, asset] : assets_) {
        if (asset.request) {
            auto cancelled = session.cancel(*asset.request);
            if (!cancelled) {
                note(cancelled.error());
                continue;
            }
            auto forgotten = session.forget(*asset.request);
            if (!forgotten) {
                note(forgotten.error());
                continue;
            }
            asset.request.reset();
        }
        if (asset.lease) {
            if (auto released = session.release(*asset.lease); !released) {
                note(released.error());
            } else {
                asset.lease.reset();
            }
        }
    }
    return first;
}

std::expected<void, ResourceError> reconcile_audio(
    GameModelResidency* residency, std::span<const drav_audio::AudioSource> sources) {
    // Before the residency is installed there is no demand to settle, and that counts as success.
    if (residency == nullptr || !residency->installed()) return {};
    return residency->audio_demand().reconcile(residency->session(), sources,
                                               residency->error_lines());
}

AudioState audio_state(const GameModelResidency* residency, const drav_audio::AudioSource& source) {
    if (residency == nullptr || !residency->installed()) return {};
    return residency->audio_demand().state(source.asset.as_str());
}

}  // namespace drav_game_product::model_residency
