#include "drav_game_product/frontend/archive.h"

#include <array>
#include <cassert>

namespace drav_game_product::frontend::archive {
namespace {

constexpr std::string_view kShipFocuses[] = {"overview", "flight-core", "plasma-cannon",
                                             "propulsion", "ordnance"};
constexpr std::string_view kCannonFocuses[] = {"overview", "emitter"};
constexpr std::string_view kLauncherFocuses[] = {"overview", "cells", "socket"};
constexpr std::string_view kRocketFocuses[] = {"overview", "guidance", "motor",
                                               "flight-presentation"};
constexpr std::string_view kDeploymentFocuses[] = {"overview",   "hatch",  "well", "lift",
                                                   "load-frame", "energy", "crown"};
constexpr ArchiveState kDeploymentStates[] = {
    {"sealed", "hatch"}, {"hatch-open", "hatch"}, {"deployed", "overview"}};
constexpr std::string_view kRelayTowerFocuses[] = {"overview", "load-frame", "energy", "crown",
                                                   "relay-shield"};
constexpr ArchiveState kRelayTowerStates[] = {{"grid-shielded", "relay-shield"},
                                              {"shield-depleted", "relay-shield"},
                                              {"frontier-exposed", "relay-shield"}};
constexpr std::string_view kCoreTowerFocuses[] = {"overview", "load-frame", "energy", "crown"};
constexpr std::string_view kOverviewOnly[] = {"overview"};
constexpr std::string_view kHangarFocuses[] = {"overview", "conditioning", "field-feed", "emitter",
                                               "interlocks"};
constexpr std::string_view kStructureFocuses[] = {"overview", "load-path", "interface"};

constexpr std::span<const ArchiveState> kNoStates{};

using enum ArchiveCategory;

constexpr std::array<ArchiveSubject, kSubjectCount> kSubjects{{
    {"vu-r2-zozerarari", kShipFocuses, kNoStates, Fleet, 0},
    {"plasma-cannon-left", kCannonFocuses, kNoStates, Fleet, 0},
    {"three-cell-guided-rocket-launcher", kLauncherFocuses, kNoStates, Fleet, 0},
    {"guided-rocket-v1", kRocketFocuses, kNoStates, Fleet, 1},
    {"relay-deployment-system", kDeploymentFocuses, kDeploymentStates, Infrastructure, 6},
    {"relay-tower", kRelayTowerFocuses, kRelayTowerStates, Infrastructure, 1},
    {"power-core-tower", kCoreTowerFocuses, kNoStates, Infrastructure, 1},
    {"hangar-power-core", kOverviewOnly, kNoStates, Infrastructure, 1},
    {"power-conduit", kOverviewOnly, kNoStates, Infrastructure, 1},
    {"power-junction", kOverviewOnly, kNoStates, Infrastructure, 1},
    {"spawn-hangar-complex", kHangarFocuses, kNoStates, Structures, 1},
    {"fab-barrier-short", kStructureFocuses, kNoStates, Structures, 1},
    {"fab-barrier-long", kStructureFocuses, kNoStates, Structures, 1},
    {"fab-barrier-corner", kStructureFocuses, kNoStates, Structures, 1},
    {"boundary", kStructureFocuses, kNoStates, Structures, 1},
    {"hab-l2-flat", kStructureFocuses, kNoStates, Structures, 1},
    {"hab-l2-raised", kStructureFocuses, kNoStates, Structures, 1},
    {"platform-4x4", kStructureFocuses, kNoStates, Structures, 1},
    {"fractured-platform", kStructureFocuses, kNoStates, Structures, 1},
    {"ridge-tall", kStructureFocuses, kNoStates, Structures, 1},
}};

}  // namespace

std::string_view category_name(ArchiveCategory category) noexcept {
    switch (category) {
        case Fleet:
            return "fleet";
        case Infrastructure:
            return "infrastructure";
        case Structures:
            return "structures";
    }
    return "structures";
}

std::span<const ArchiveSubject, kSubjectCount> subjects() noexcept {
    return kSubjects;
}

const ArchiveSubject* find_subject(std::string_view id) noexcept {
    for (const auto& subject : kSubjects) {
        if (subject.id == id) return &subject;
    }
    return nullptr;
}

std::size_t subject_index(const ArchiveSubject& subject) noexcept {
    assert(&subject >= kSubjects.data() && &subject < kSubjects.data() + kSubjectCount &&
           "archive subjects come from the catalogue");
    return static_cast<std::size_t>(&subject - kSubjects.data());
}

CategoryPosition category_position(const ArchiveSubject& subject) noexcept {
    const std::size_t index = subject_index(subject);
    CategoryPosition answer{0, 0};
    for (std::size_t i = 0; i < kSubjectCount; ++i) {
        if (kSubjects[i].category != subject.category) continue;
        ++answer.size;
        if (i <= index) answer.position = answer.size;
    }
    return answer;
}

std::optional<std::size_t> focus_index(const ArchiveSubject& subject,
                                       std::string_view name) noexcept {
    for (std::size_t i = 0; i < subject.focuses.size(); ++i) {
        if (subject.focuses[i] == name) return i;
    }
    return std::nullopt;
}

}  // namespace drav_game_product::frontend::archive
