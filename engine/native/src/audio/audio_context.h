#pragma once
// The OpenAL device and context of the run. Made only when the application asks for audio and
// DRAV_AUDIO_DISABLED is off; a device that will not open leaves the run silent.

namespace drav_native {

struct AudioContext;

// Null, with "Error opening OpenAL device; audio will remain silent", when it cannot be opened.
AudioContext* createAudioContext();
void destroyAudioContext(AudioContext* context);
// DRAV_AUDIO_DISABLED set, not empty and not "0" or "false".
bool audioDisabledByEnvironment();
void audioSetListenerPosition(float x, float y, float z);

}  // namespace drav_native
