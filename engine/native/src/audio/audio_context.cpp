#include "audio_context.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace drav_native {

struct AudioContext {
    ALCdevice* device;
    ALCcontext* context;
};

AudioContext* createAudioContext() {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device == nullptr ? nullptr : alcCreateContext(device, nullptr);
    auto* audio = context == nullptr ? nullptr : new (std::nothrow) AudioContext{device, context};
    if (audio == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        if (context != nullptr) alcDestroyContext(context);
        if (device != nullptr) alcCloseDevice(device);
        delete audio;
        std::fputs("Error opening OpenAL device; audio will remain silent\n", stderr);
        return nullptr;
    }
    return audio;
}

void destroyAudioContext(AudioContext* audio) {
    if (audio == nullptr) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(audio->context);
    alcCloseDevice(audio->device);
    delete audio;
}

bool audioDisabledByEnvironment() {
    // Only "0" and "false" leave audio on; "FALSE" counts as a value that disables it.
    const char* value = std::getenv("DRAV_AUDIO_DISABLED");
    if (value == nullptr || value[0] == '\0') return false;
    const std::string_view text(value);
    return text != "0" && text != "false";
}

void audioSetListenerPosition(float x, float y, float z) {
    if (alcGetCurrentContext() != nullptr) alListener3f(AL_POSITION, x, y, z);
}

}  // namespace drav_native
