/*
 * Opens and closes the one OpenAL device and context, adds an optional reverb and bass trim to it,
 * and turns sound handles into playing sources. A handle comes from allocatePlayableSound, is
 * given resident or decoded audio by its caller, gets its source in configurePreparedSound and
 * ends in destroySound. Trouble at any step makes the handle silent instead of failing, so callers
 * can keep using it and the playback calls do nothing. The reverb slot, trim filter, report flags
 * and counters are file-wide variables without locks, so the calls rely on a single thread.
 */
#include "audio_context.h"

#include "../launch/settings.h"
#include "audio_internal.h"

#include <AL/efx.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace drav_native {

PlayableSound emergencySilentSound{0, nullptr, nullptr, true, false, false, false};

namespace {

// One audio context exists at a time; these describe it.
ALuint activeArenaReverbSlot = 0;
ALuint activeEngineBassTrimFilter = 0;
bool explosionDistanceFilterAvailable = false;
// Set when OpenAL refuses a new source, so later handles go silent without another try. Destroying
// a handle that owns a source, or creating a context, clears it.
bool nativeSourceExhausted = false;
// Unlike the three failure flags below, this flag and soundSourceLimitReported are not reset by
// createAudioContext, so their messages appear once per process.
bool nativeSourceExhaustionReported = false;
bool soundSourceLimitReported = false;
bool arenaReverbSendFailureReported = false;
bool engineBassTrimFailureReported = false;
bool explosionDistanceFilterFailureReported = false;
EfxPresenceOverride efxPresenceOverride = EfxPresenceOverride::Device;

// Live counts fall again in destroySound, while the peaks and silentSoundFallbackCount only grow.
// They describe the process and carry over from one context to the next.
std::size_t liveSoundCount = 0;
std::size_t peakSoundCount = 0;
std::size_t liveSoundSourceCount = 0;
std::size_t peakSoundSourceCount = 0;
std::size_t liveSilentSoundCount = 0;
std::size_t peakSilentSoundCount = 0;
std::size_t silentSoundFallbackCount = 0;

constexpr std::size_t kDefaultSoundSourceLimit = 256;

void raise(std::size_t& live, std::size_t& peak) {
    ++live;
    if (live > peak) peak = live;
}

// Stops at zero, because an unsigned count would otherwise wrap to a huge value and make the
// source limit look reached.
void lower(std::size_t& live) {
    if (live > 0) --live;
}

// The EFX entry points, fetched through alGetProcAddress while a context is current.
struct EfxFunctions {
    LPALGENEFFECTS gen_effects = nullptr;
    LPALDELETEEFFECTS delete_effects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS gen_slots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS delete_slots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
    LPALGENFILTERS gen_filters = nullptr;
    LPALDELETEFILTERS delete_filters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;

    // Both effects ask for the whole set, so one missing filter function also turns the reverb
    // off. In return, the build functions can call the pointers they use without null checks.
    bool complete() const {
        return gen_effects != nullptr && delete_effects != nullptr && effecti != nullptr &&
               effectf != nullptr && gen_slots != nullptr && delete_slots != nullptr &&
               sloti != nullptr && gen_filters != nullptr && delete_filters != nullptr &&
               filteri != nullptr && filterf != nullptr;
    }
};
EfxFunctions efx;

// The destination field supplies the function type, so the name string must match the field. A
// name OpenAL doesn't know leaves null, which complete() then catches.
template <typename T>
void fetch(T& out, const char* name) {
    out = reinterpret_cast<T>(alGetProcAddress(name));
}

// Must run after alcMakeContextCurrent and before the two set-up functions, which read the table.
void load_efx_functions() {
    efx = EfxFunctions{};
    fetch(efx.gen_effects, "alGenEffects");
    fetch(efx.delete_effects, "alDeleteEffects");
    fetch(efx.effecti, "alEffecti");
    fetch(efx.effectf, "alEffectf");
    fetch(efx.gen_slots, "alGenAuxiliaryEffectSlots");
    fetch(efx.delete_slots, "alDeleteAuxiliaryEffectSlots");
    fetch(efx.sloti, "alAuxiliaryEffectSloti");
    fetch(efx.gen_filters, "alGenFilters");
    fetch(efx.delete_filters, "alDeleteFilters");
    fetch(efx.filteri, "alFilteri");
    fetch(efx.filterf, "alFilterf");
}

// Reading the error also clears it, so a second call would report success. Keep the result when it
// is needed twice, as apply_environment does with its send.
bool al_failed() {
    return alGetError() != AL_NO_ERROR;
}

// Each context creation prints one of these four reverb lines and one of the four trim lines
// below. The effect, slot and filter counts are fixed text, so they must be kept in step with what
// the set-up functions really leave behind.
constexpr const char* kReverbDisabled =
    "[audio-environment] arenaReverb=disabled profile=metallic-arena-v1 worldSources=dry "
    "relativeSources=dry effects=0 slots=0\n";
constexpr const char* kReverbUnsupported =
    "[audio-environment] arenaReverb=unsupported profile=metallic-arena-v1 worldSources=dry "
    "relativeSources=dry effects=0 slots=0\n";
constexpr const char* kReverbFallback =
    "[audio-environment] arenaReverb=fallback profile=metallic-arena-v1 worldSources=dry "
    "relativeSources=dry effects=0 slots=0\n";
constexpr const char* kReverbEnabled =
    "[audio-environment] arenaReverb=enabled profile=metallic-arena-v1 worldSources=wet "
    "relativeSources=dry effects=1 slots=1\n";
constexpr const char* kTrimDisabled =
    "[audio-environment] engineBassTrim=disabled profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=0\n";
constexpr const char* kTrimUnsupported =
    "[audio-environment] engineBassTrim=unsupported profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=0\n";
constexpr const char* kTrimFallback =
    "[audio-environment] engineBassTrim=fallback profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=0\n";
constexpr const char* kTrimEnabled =
    "[audio-environment] engineBassTrim=enabled profile=engine-low-shelf-v1 gain=1.00 "
    "gainLF=0.50 gainHF=1.00 filters=1\n";

// Adds no newline, so each line has to carry its own. The flush makes it appear at once even when
// stdout is buffered.
void print_line(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Empties and deletes the slot, deletes the effect, clears both names.
void tear_down_reverb(AudioContext& audio) {
    // Each name is checked on its own because this also cleans up after a build_reverb that
    // stopped halfway, for instance with an effect but no slot. The function pointers may be null
    // when the EFX set was incomplete.
    if (audio.reverb_slot != 0 && efx.sloti != nullptr && efx.delete_slots != nullptr) {
        efx.sloti(audio.reverb_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        efx.delete_slots(1, &audio.reverb_slot);
    }
    if (audio.reverb_effect != 0 && efx.delete_effects != nullptr)
        efx.delete_effects(1, &audio.reverb_effect);
    audio.reverb_slot = 0;
    audio.reverb_effect = 0;
    // From here apply_environment sends no new source to the deleted slot.
    activeArenaReverbSlot = 0;
    clear_al_errors();
}

// Holds only settings that take a float. The decay limit is a switch and is set separately through
// effecti.
struct ReverbParameter {
    ALenum name;
    float value;
};
constexpr ReverbParameter kMetallicArena[] = {
    {AL_REVERB_DENSITY, 0.78F},
    {AL_REVERB_DIFFUSION, 0.68F},
    {AL_REVERB_GAIN, 0.16F},
    {AL_REVERB_GAINHF, 0.55F},
    {AL_REVERB_DECAY_TIME, 1.8F},
    {AL_REVERB_DECAY_HFRATIO, 0.65F},
    {AL_REVERB_REFLECTIONS_GAIN, 0.12F},
    {AL_REVERB_REFLECTIONS_DELAY, 0.018F},
    {AL_REVERB_LATE_REVERB_GAIN, 0.75F},
    {AL_REVERB_LATE_REVERB_DELAY, 0.028F},
    {AL_REVERB_AIR_ABSORPTION_GAINHF, 0.994F},
    {AL_REVERB_ROOM_ROLLOFF_FACTOR, 0.0F},
};

// Stops at the first error and leaves the names created so far in the context wrapper, so the
// caller must run tear_down_reverb on false.
bool build_reverb(AudioContext& audio) {
    clear_al_errors();
    efx.gen_effects(1, &audio.reverb_effect);
    if (audio.reverb_effect == 0 || al_failed()) return false;
    // The type comes first: a new effect has no type, and the reverb settings are accepted only
    // once it is a reverb.
    efx.effecti(audio.reverb_effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    if (al_failed()) return false;
    for (const ReverbParameter& p : kMetallicArena) {
        efx.effectf(audio.reverb_effect, p.name, p.value);
        if (al_failed()) return false;
    }
    efx.effecti(audio.reverb_effect, AL_REVERB_DECAY_HFLIMIT, AL_TRUE);
    if (al_failed()) return false;
    efx.gen_slots(1, &audio.reverb_slot);
    if (audio.reverb_slot == 0 || al_failed()) return false;
    // Loaded last because the slot takes a copy of the effect's settings. A later change to the
    // effect is not heard until it is loaded into the slot again.
    efx.sloti(audio.reverb_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(audio.reverb_effect));
    return !al_failed();
}

// The launch setting is checked before the device, so a disabled reverb is reported as disabled
// even where EFX is missing. A failure here does not stop the trim from being set up.
void set_up_reverb(AudioContext& audio, bool efx_present) {
    if (host_settings().on(setting_id::arena_reverb_disabled)) {
        print_line(kReverbDisabled);
        return;
    }
    if (!efx_present) {
        print_line(kReverbUnsupported);
        return;
    }
    // The order matters: complete() must pass before build_reverb calls through the pointers.
    if (!efx.complete() || !build_reverb(audio)) {
        tear_down_reverb(audio);
        print_line(kReverbFallback);
        return;
    }
    // Published only after a full build, so a nonzero value means that sources can be sent to the
    // slot.
    activeArenaReverbSlot = audio.reverb_slot;
    print_line(kReverbEnabled);
}

// A band-pass with full middle and high gain acts as a low shelf: only the lows drop, to 0.5, or
// about 6 dB less. On false a filter may exist already, which set_up_trim deletes.
bool build_trim(AudioContext& audio) {
    clear_al_errors();
    efx.gen_filters(1, &audio.trim_filter);
    if (audio.trim_filter == 0 || al_failed()) return false;
    efx.filteri(audio.trim_filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
    if (al_failed()) return false;
    efx.filterf(audio.trim_filter, AL_BANDPASS_GAIN, 1.0F);
    if (al_failed()) return false;
    efx.filterf(audio.trim_filter, AL_BANDPASS_GAINLF, 0.5F);
    if (al_failed()) return false;
    efx.filterf(audio.trim_filter, AL_BANDPASS_GAINHF, 1.0F);
    return !al_failed();
}

// Serves both the failed build and the final shutdown, so it accepts a filter name of zero and
// missing functions.
void delete_trim(AudioContext& audio) {
    if (audio.trim_filter != 0 && efx.delete_filters != nullptr)
        efx.delete_filters(1, &audio.trim_filter);
    audio.trim_filter = 0;
    activeEngineBassTrimFilter = 0;
    clear_al_errors();
}

void set_up_trim(AudioContext& audio, bool efx_present) {
    if (host_settings().on(setting_id::engine_bass_trim_disabled)) {
        print_line(kTrimDisabled);
        return;
    }
    if (!efx_present) {
        print_line(kTrimUnsupported);
        return;
    }
    if (!efx.complete() || !build_trim(audio)) {
        delete_trim(audio);
        print_line(kTrimFallback);
        return;
    }
    activeEngineBassTrimFilter = audio.trim_filter;
    print_line(kTrimEnabled);
}

// The early return keeps the counts right: a handle is counted as silent once, and destroySound
// takes it off once.
void make_silent(PlayableSound* sound) {
    if (sound->silent) return;
    sound->silent = true;
    ++silentSoundFallbackCount;
    raise(liveSilentSoundCount, peakSilentSoundCount);
}

// Accepts whichever context is current, while audioContextIsCurrent asks for one particular
// wrapper's context.
bool context_current() {
    return alcGetCurrentContext() != nullptr;
}

// Where the handle's audio comes from; false when it has none.
struct AttachPlan {
    // Borrowed from the resident or decoded resources, which the handle must go on holding while
    // the source uses the buffers.
    const ALuint* buffers = nullptr;
    std::uint32_t count = 0;
    bool queued = false;
};

// Resident audio wins over decoded audio. If the resident view fails, the decoded one is not tried
// and the handle goes silent.
bool attach_plan(const PlayableSound* sound, AttachPlan& plan) {
    if (sound->resident != nullptr) {
        ResidentBufferView view{};
        if (!residentAudioResourcesView(sound->resident, &view) || view.buffers == nullptr ||
            view.count == 0)
            return false;
        plan.buffers = view.buffers;
        plan.count = view.count;
        // Kind 2 hands the whole list to the source's queue. For other kinds only the first buffer
        // is attached.
        plan.queued = view.kind == 2;
        return true;
    }
    if (sound->decoded != nullptr) {
        DecodedBufferView view{};
        if (!sound_resources_buffers(sound->decoded, &view) || view.count == 0) return false;
        plan.buffers = view.buffers;
        plan.count = view.count;
        plan.queued = view.queued;
        return true;
    }
    return false;
}

// Releases what the handle holds and silences it (the emergency handle stays as it is).
PlayableSound* take_silent_path(PlayableSound* sound) {
    // The pointers are cleared after the release, so that destroySound doesn't release the same
    // references again.
    if (sound->resident != nullptr) releaseResidentAudioResources(sound->resident);
    if (sound->decoded != nullptr) releaseSoundResourcesReference(sound->decoded);
    sound->resident = nullptr;
    sound->decoded = nullptr;
    if (sound != &emergencySilentSound) make_silent(sound);
    return sound;
}

// Everything here is optional: a rejected setting leaves the source playing without it. The source
// is passed in because sound->source is not set until this returns.
void apply_environment(PlayableSound* sound, ALuint source, const SoundOptions& options) {
    const ALuint trim = activeEngineBassTrimFilter;
    // Sounds fixed to the listener get the trim at most, then return before the reverb and air
    // absorption meant for sounds in the world.
    if (options.listener_relative) {
        if (options.engine_bass_trim && trim != 0) {
            clear_al_errors();
            alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(trim));
            if (al_failed()) {
                alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
                clear_al_errors();
                if (!engineBassTrimFailureReported) {
                    engineBassTrimFailureReported = true;
                    std::fputs(
                        "OpenAL engine bass trim failed; retaining unfiltered engine audio\n",
                        stderr);
                }
            } else {
                sound->uses_bass_trim = true;
            }
        }
        return;
    }
    if (options.arena_reverb && activeArenaReverbSlot != 0) {
        const ALint slot = static_cast<ALint>(activeArenaReverbSlot);
        const bool filtered = options.engine_bass_trim && trim != 0;
        clear_al_errors();
        // The trim goes on the reverb send too, otherwise the reverb would bring back the lows
        // removed from the direct sound.
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, slot, 0,
                   filtered ? static_cast<ALint>(trim) : AL_FILTER_NULL);
        bool sent = !al_failed();
        // The filter may be the reason for the refusal, so the send is tried once more without it
        // before the reverb is given up.
        if (!sent && filtered) {
            clear_al_errors();
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, slot, 0, AL_FILTER_NULL);
            sent = !al_failed();
        }
        if (sent) {
            sound->uses_reverb = true;
        } else if (!arenaReverbSendFailureReported) {
            arenaReverbSendFailureReported = true;
            std::fputs("OpenAL arena reverb send failed; retaining dry world audio\n", stderr);
        }
    }
    // The send filter above shapes only the reverb path, so the direct path needs the filter
    // separately.
    if (options.engine_bass_trim && trim != 0) {
        clear_al_errors();
        alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(trim));
        if (al_failed()) {
            alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
            clear_al_errors();
            if (!engineBassTrimFailureReported) {
                engineBassTrimFailureReported = true;
                std::fputs("OpenAL engine bass trim failed; retaining unfiltered engine audio\n",
                           stderr);
            }
        } else {
            sound->uses_bass_trim = true;
        }
    }
    // OpenAL accepts factors from 0 to 10. Zero is the default and needs no call, and a value such
    // as 12 is ignored, not cut to 10.
    if (options.air_absorption > 0.0F && options.air_absorption <= 10.0F &&
        explosionDistanceFilterAvailable) {
        clear_al_errors();
        alSourcef(source, AL_AIR_ABSORPTION_FACTOR, options.air_absorption);
        if (al_failed()) {
            if (!explosionDistanceFilterFailureReported) {
                explosionDistanceFilterFailureReported = true;
                std::fputs(
                    "OpenAL explosion distance filtering failed; retaining ordinary positional "
                    "attenuation\n",
                    stderr);
            }
        } else {
            sound->uses_air_absorption = true;
        }
    }
}

// The shared guard of the playback calls: null, silent and not yet configured handles all fail it,
// so those calls need no checks of their own.
bool usable(const PlayableSound* sound) {
    return sound != nullptr && !sound->silent && sound->source != 0;
}

}  // namespace

// Limited to eight reads, since alGetError may go on reporting an error when no context is current
// and an open loop would then hang.
void clear_al_errors() {
    for (int i = 0; i < 8; ++i)
        if (alGetError() == AL_NO_ERROR) return;
}

// Read only by createAudioContext, so set it before the context is created.
void set_efx_presence_override_for_testing(EfxPresenceOverride value) {
    efxPresenceOverride = value;
}

// Returns null on failure, after undoing the steps already taken. Missing effects are no failure:
// the context is then returned without them.
AudioContext* createAudioContext() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        std::fputs("Error opening OpenAL device; audio will remain silent\n", stderr);
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        std::fputs("Error creating OpenAL context; audio will remain silent\n", stderr);
        if (context != nullptr) alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    // The count starts at 1 for the caller, who gives it back through destroyAudioContext. The
    // zeros mean that no effect, slot or filter exists yet.
    auto* audio = new (std::nothrow) AudioContext{1, device, context, 0, 0, 0};
    if (audio == nullptr) {
        std::fputs("Error allocating OpenAL context wrapper; audio will remain silent\n", stderr);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    nativeSourceExhausted = false;
    arenaReverbSendFailureReported = false;
    engineBassTrimFailureReported = false;
    explosionDistanceFilterFailureReported = false;
    // The override is tested first, so any value but Device makes EFX count as absent without
    // asking the device.
    const bool efx_present = efxPresenceOverride == EfxPresenceOverride::Device &&
                             alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
    explosionDistanceFilterAvailable = efx_present;
    alDistanceModel(AL_LINEAR_DISTANCE);
    if (efx_present) load_efx_functions();
    set_up_reverb(*audio, efx_present);
    set_up_trim(*audio, efx_present);
    return audio;
}

// Drops one reference, and only the last one closes the device.
void destroyAudioContext(AudioContext* audio) {
    if (audio == nullptr) return;
    if (audio->reference_count > 0) --audio->reference_count;
    if (audio->reference_count > 0) return;
    // The filter, slot and effect go first because deleting them needs the context to be current
    // still.
    delete_trim(*audio);
    tear_down_reverb(*audio);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(audio->context);
    alcCloseDevice(audio->device);
    explosionDistanceFilterAvailable = false;
    delete audio;
}

// Refuses at the largest count, where one more would wrap to zero. Each success needs its own
// destroyAudioContext call.
bool retainAudioContext(AudioContext* audio) {
    if (!audioContextIsCurrent(audio) || audio->reference_count == UINT64_MAX) return false;
    ++audio->reference_count;
    return true;
}

bool audioContextIsCurrent(const AudioContext* audio) {
    return audio != nullptr && audio->context != nullptr &&
           alcGetCurrentContext() == audio->context;
}

bool audio_disabled_by_environment() {
    return host_settings().on(setting_id::audio_disabled);
}

// Falls back to 256 when the setting is invalid or too large for size_t. With a 32-bit size_t, for
// example, 5000000000 gives 256.
std::size_t getSoundSourceLimit() {
    const launch_settings& settings = host_settings();
    if (!settings.valid(setting_id::audio_max_sources)) return kDefaultSoundSourceLimit;
    const std::uint64_t value = settings.integer(setting_id::audio_max_sources);
    if (value > SIZE_MAX) return kDefaultSoundSourceLimit;
    return static_cast<std::size_t>(value);
}

// Never returns null, and each result must go to destroySound. No OpenAL source is made yet: the
// handle is only marked silent when one could not or should not be had.
PlayableSound* allocatePlayableSound() {
    auto* sound = new (std::nothrow) PlayableSound{0, nullptr, nullptr, false, false, false, false};
    // Counted before the null check because the emergency handle is also returned to destroySound,
    // which lowers the count each time.
    raise(liveSoundCount, peakSoundCount);
    if (sound == nullptr) {
        std::fputs("Failed to allocate sound; using emergency silent handle\n", stderr);
        ++silentSoundFallbackCount;
        raise(liveSilentSoundCount, peakSilentSoundCount);
        return &emergencySilentSound;
    }
    if (host_settings().on_as(setting_id::audio_disabled, switch_reading::any_case_false) ||
        !context_current()) {
        make_silent(sound);
        return sound;
    }
    const std::size_t limit = getSoundSourceLimit();
    // Compares with sources already attached by configurePreparedSound, so silent handles use up
    // none of the limit.
    if (liveSoundSourceCount >= limit) {
        if (!soundSourceLimitReported) {
            soundSourceLimitReported = true;
            std::fprintf(stderr,
                         "OpenAL source limit reached (%zu); lower-priority cues will be silent\n",
                         limit);
        }
        make_silent(sound);
        return sound;
    }
    if (nativeSourceExhausted) make_silent(sound);
    return sound;
}

// Call it once per handle, after the resident or decoded reference has been stored in it. A second
// call would overwrite the source name and lose the first source. It returns the handle it was
// given, silent if no source could be set up.
PlayableSound* configurePreparedSound(PlayableSound* sound, const SoundOptions* options,
                                      const char* name) {
    if (sound == nullptr) return nullptr;
    if (sound->silent) return take_silent_path(sound);
    AttachPlan plan;
    if (!attach_plan(sound, plan)) return take_silent_path(sound);
    clear_al_errors();
    ALuint source = 0;
    alGenSources(1, &source);
    if (source == 0 || al_failed()) {
        if (!nativeSourceExhaustionReported) {
            nativeSourceExhaustionReported = true;
            std::fprintf(stderr,
                         "OpenAL source allocation exhausted at %zu live sources; lower-priority "
                         "cues will be silent\n",
                         liveSoundSourceCount);
        }
        // Makes allocatePlayableSound hand out silent handles until a source is freed.
        nativeSourceExhausted = true;
        if (source != 0) alDeleteSources(1, &source);
        clear_al_errors();
        return take_silent_path(sound);
    }
    const bool looping = options != nullptr && options->looping;
    const bool relative = options != nullptr && options->listener_relative;
    // Missing options or a negative gain mean full volume here, so -1 gives 1.0, whereas
    // setSoundGain turns a negative gain into 0.
    const float gain = options == nullptr || options->gain < 0.0F ? 1.0F : options->gain;
    clear_al_errors();
    if (plan.queued)
        alSourceQueueBuffers(source, static_cast<ALsizei>(plan.count), plan.buffers);
    else
        alSourcei(source, AL_BUFFER, static_cast<ALint>(plan.buffers[0]));
    alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    alSourcef(source, AL_MAX_DISTANCE, 200.0F);
    // Starting values until setSoundSpatialAttenuation replaces them. With the linear model and
    // OpenAL's default reference distance of 1, gain is 1 - 10 * (d - 1) / 199, which reaches zero
    // at a distance of 20.9, long before the maximum of 200.
    alSourcef(source, AL_ROLLOFF_FACTOR, 10.0F);
    // One check covers all the calls since the clear above, because OpenAL keeps an error until it
    // is read.
    if (al_failed()) {
        std::fprintf(stderr, "Failed to configure OpenAL source for: %s; using silence\n",
                     name == nullptr ? "<null>" : name);
        alSourceStop(source);
        alDeleteSources(1, &source);
        clear_al_errors();
        return take_silent_path(sound);
    }
    if (options != nullptr) apply_environment(sound, source, *options);
    // Stored only once the source is fully set up, so take_silent_path never has a source to
    // delete.
    sound->source = source;
    raise(liveSoundSourceCount, peakSoundSourceCount);
    return sound;
}

void destroySound(PlayableSound* sound) {
    if (sound == nullptr) return;
    if (sound == &emergencySilentSound) {
        lower(liveSilentSoundCount);
        lower(liveSoundCount);
        return;
    }
    if (sound->source != 0) {
        // The source goes before the audio references are released, because OpenAL refuses to
        // delete a buffer that is still attached to a source.
        alSourceStop(sound->source);
        alDeleteSources(1, &sound->source);
        clear_al_errors();
        sound->source = 0;
        lower(liveSoundSourceCount);
        // A source has just become free, so it is worth asking OpenAL for one again.
        nativeSourceExhausted = false;
    }
    if (sound->resident != nullptr) releaseResidentAudioResources(sound->resident);
    if (sound->decoded != nullptr) releaseSoundResourcesReference(sound->decoded);
    if (sound->silent) lower(liveSilentSoundCount);
    delete sound;
    lower(liveSoundCount);
}

// Calling it on a source that is already playing starts it again from the beginning.
void playSound(PlayableSound* sound) {
    if (usable(sound)) alSourcePlay(sound->source);
}

void stopSound(PlayableSound* sound) {
    if (usable(sound)) alSourceStop(sound->source);
}

// A silent handle reports false at once, so waiting for it to end doesn't hang. The starting value
// also gives false if the query writes nothing.
bool isSoundPlaying(const PlayableSound* sound) {
    if (!usable(sound)) return false;
    ALint state = AL_INITIAL;
    alGetSourcei(sound->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void setSoundGain(PlayableSound* sound, float gain) {
    if (usable(sound)) alSourcef(sound->source, AL_GAIN, gain < 0.0F ? 0.0F : gain);
}

// Pitch is passed on as given, unlike gain, so the caller must supply a value OpenAL accepts.
void setSoundPitch(PlayableSound* sound, float pitch) {
    if (usable(sound)) alSourcef(sound->source, AL_PITCH, pitch);
}

void setSoundPosition(PlayableSound* sound, float x, float y, float z) {
    if (usable(sound)) alSource3f(sound->source, AL_POSITION, x, y, z);
}

void setSoundSpatialAttenuation(PlayableSound* sound, float reference, float maximum,
                                float rolloff) {
    if (!usable(sound)) return;
    // Keeps the reference above zero and the maximum no smaller than it: a reference of 5 with a
    // maximum of 3 gives 5 and 5. A NaN reference becomes 0.001, since fmax returns the other
    // argument.
    const float ref = std::fmax(reference, 0.001F);
    alSourcef(sound->source, AL_REFERENCE_DISTANCE, ref);
    alSourcef(sound->source, AL_MAX_DISTANCE, std::fmax(maximum, ref));
    alSourcef(sound->source, AL_ROLLOFF_FACTOR, std::fmax(rolloff, 0.0F));
}

bool soundHasNativeSource(const PlayableSound* sound) {
    return usable(sound);
}

// Not the opposite of soundHasNativeSource: a handle that is allocated but not yet configured
// gives false in both.
bool sound_is_silent(const PlayableSound* sound) {
    return sound == nullptr || sound->silent;
}

// The listener belongs to the current context, so a position set before one exists is dropped and
// has to be sent again.
void setListenerPosition(float x, float y, float z) {
    if (context_current()) alListener3f(AL_POSITION, x, y, z);
}

// Counts silent handles and each use of the emergency handle too, so it can exceed
// getLiveSoundSourceCount.
std::size_t getLiveSoundCount() {
    return liveSoundCount;
}
std::size_t getPeakSoundCount() {
    return peakSoundCount;
}
std::size_t getLiveSoundSourceCount() {
    return liveSoundSourceCount;
}
std::size_t getPeakSoundSourceCount() {
    return peakSoundSourceCount;
}
std::size_t getLiveSilentSoundCount() {
    return liveSilentSoundCount;
}
std::size_t getPeakSilentSoundCount() {
    return peakSilentSoundCount;
}
// A running total of handles that went silent. It doesn't fall when they are destroyed, unlike
// getLiveSilentSoundCount.
std::size_t getSilentSoundFallbackCount() {
    return silentSoundFallbackCount;
}

}  // namespace drav_native
