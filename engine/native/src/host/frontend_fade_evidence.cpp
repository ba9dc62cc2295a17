/*
 * Checks, over the presented frames of one run, that a frontend fade really reached the screen:
 * fully opaque, falling, black, rising, and fully opaque again. Initialization arms the record for
 * one scenario; each presented frame is then checked first for sound values and afterwards moves
 * the state on by one step at most. The opacity of the previous frame is kept in the record,
 * because falling and rising are judged from one frame to the next. Passed and failed are final.
 */
#include "drav_native/host/frontend_fade_evidence.h"

#include "../launch/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drav_native {

namespace {

using ull = unsigned long long;

void phase(const FrontendFadeEvidence* r, const char* name, std::uint64_t frame,
           std::uint64_t generation, float bridge, float uniform, std::size_t instances) {
    std::printf(
        "[frontend-render-fade] phase=%s frame=%llu generation=%llu bridgeOpacity=%.6f "
        "uboOpacity=%.6f submittedInstances=%zu observedFrames=%llu\n",
        name, static_cast<ull>(frame), static_cast<ull>(generation), static_cast<double>(bridge),
        static_cast<double>(uniform), instances, static_cast<ull>(r->observed_frames));
    std::fflush(stdout);
}

// The first failed check, or null.
const char* failed_check(const FrontendFadeEvidence* r, std::uint64_t generation, float bridge,
                         float uniform, std::size_t instances) {
    // This test has to stand on its own: every comparison with NaN is false, so a NaN would slip
    // through the range and mismatch tests below.
    if (!std::isfinite(bridge) || !std::isfinite(uniform)) return "non-finite-opacity";
    if (bridge < 0.0F || bridge > 1.0F || uniform < 0.0F || uniform > 1.0F)
        return "opacity-out-of-range";
    if (std::fabs(static_cast<double>(bridge) - static_cast<double>(uniform)) > 0.000001)
        return "bridge-ubo-mismatch";
    if (instances == 0) return "no-basic-instances";
    // The generation must rise strictly, so a repeated one fails too. The first frame has nothing
    // to compare with and skips this.
    if (r->has_previous != 0 && r->last_generation >= generation)
        return "snapshot-generation-not-increasing";
    return nullptr;
}

}  // namespace

void frontendFadeEvidenceInitialize(FrontendFadeEvidence* r) {
    if (r == nullptr) return;
    *r = FrontendFadeEvidence{};
    if (host_settings().text_is(setting_id::frontend_scenario, "map-switch-v1")) {
        r->enabled = 1;
        r->state = kFadeWaitingForOpaque;
    }
}

void frontendFadeEvidenceObservePresentedFrame(FrontendFadeEvidence* r, std::uint64_t frame,
                                               std::uint64_t generation, float bridge,
                                               float uniform, std::size_t instances) {
    if (r == nullptr || r->enabled == 0 || r->state == kFadePassed || r->state == kFadeFailed)
        return;
    // Counted before the checks, so the number in a phase line includes the frame being reported.
    ++r->observed_frames;
    if (const char* reason = failed_check(r, generation, bridge, uniform, instances)) {
        std::printf(
            "[frontend-render-fade] failed reason=%s frame=%llu generation=%llu "
            "bridgeOpacity=%.6f uboOpacity=%.6f submittedInstances=%zu\n",
            reason, static_cast<ull>(frame), static_cast<ull>(generation),
            static_cast<double>(bridge), static_cast<double>(uniform), instances);
        std::fflush(stdout);
        r->state = kFadeFailed;
        return;
    }
    const bool previous = r->has_previous != 0;
    const float before = r->previous_uniform_opacity;
    const float u = uniform;
    // Opacities 1.0, 0.5, 0.0, 0.5, 1.0 give opaque, fade-out, black, fade-in and restored. A jump
    // from 1.0 straight to 0.0 leaves the state at opaque, since fade-out needs a presented frame
    // between 0.1 and 0.9.
    if (u >= 0.1F) {
        if (r->state == kFadeWaitingForOpaque && u >= 0.9999F) {
            phase(r, "opaque", frame, generation, bridge, uniform, instances);
            r->state = kFadeOpaque;
        } else if (r->state == kFadeOpaque && previous && u <= 0.9F && u < before - 0.0001F) {
            phase(r, "fade-out", frame, generation, bridge, uniform, instances);
            r->state = kFadeFadingOut;
        } else if (r->state == kFadeBlack && previous && u <= 0.9F && u > before + 0.0001F) {
            phase(r, "fade-in", frame, generation, bridge, uniform, instances);
            r->state = kFadeFadingIn;
        } else if (r->state == kFadeFadingIn && u >= 0.9999F) {
            phase(r, "restored", frame, generation, bridge, uniform, instances);
            std::printf(
                "[frontend-render-fade] passed phases=5 frame=%llu generation=%llu "
                "observedFrames=%llu\n",
                static_cast<ull>(frame), static_cast<ull>(generation),
                static_cast<ull>(r->observed_frames));
            std::fflush(stdout);
            r->state = kFadePassed;
        }
    } else if (r->state == kFadeFadingOut && u <= 0.0001F) {
        phase(r, "black", frame, generation, bridge, uniform, instances);
        r->state = kFadeBlack;
    }
    // Stored even when no phase changed, so the next frame compares with its direct predecessor
    // and not with the last phase.
    r->previous_uniform_opacity = u;
    r->has_previous = 1;
    r->last_generation = generation;
}

}  // namespace drav_native
