#pragma once
// The front end's fade evidence: while the harness runs the map-switch scenario, the host watches
// every presented frame and proves with log lines that the scene fades from opaque to black and
// back, with the render bridge and the lighting uniform agreeing on the opacity, basic instances
// on screen and the bridge's generation rising. A failed check prints its reason once and stops
// the observation; the run goes on either way. Main thread only.

#include <cstddef>
#include <cstdint>

namespace drav_native {

enum FrontendFadeState : std::uint32_t {
    kFadeDisabled = 0,
    kFadeWaitingForOpaque = 1,
    kFadeOpaque = 2,
    kFadeFadingOut = 3,
    kFadeBlack = 4,
    kFadeFadingIn = 5,
    kFadePassed = 6,
    kFadeFailed = 7,
};

struct FrontendFadeEvidence {
    std::uint32_t enabled;
    std::uint32_t state;  // FrontendFadeState
    std::uint32_t has_previous;
    float previous_uniform_opacity;
    std::uint64_t observed_frames;
    std::uint64_t last_generation;
};

// Clears the record; enabled (state 1) only when DRAV_FRONTEND_SCENARIO is exactly "map-switch-v1".
void frontendFadeEvidenceInitialize(FrontendFadeEvidence* record);
// One presented frame: its number, the bridge's generation and scene opacity, the opacity the
// lighting uniform carried and the basic instances submitted. Prints the phase, passed and failed
// lines on standard output.
void frontendFadeEvidenceObservePresentedFrame(FrontendFadeEvidence* record, std::uint64_t frame,
                                               std::uint64_t generation, float bridge_opacity,
                                               float uniform_opacity,
                                               std::size_t submitted_instances);

}  // namespace drav_native
