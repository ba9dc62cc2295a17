// The arena residency run as a scenario hook: the browsing check's sample gathered from the arena
// the game holds, its residency declaration, the arena presentation's model residency and sector
// evidence and the front end's fade; the match phase's observation from the relay's lobby and the
// published frame. What the check answers goes back to the game as the front end's arena request
// or its local match.
#include "drav_scenario_hooks/arena_residency_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenarios/state_line.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
using drav_game_product::ArenaResidencyAcceptance;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

constexpr std::string_view kArenaResidencyTarget = "arena-residency";
constexpr std::uint32_t kArenaResidencyMissing = 90;

// A visible arena module mesh (top four id bits 1) that holds a resident model.
// The check's own lines, then the state lines of its moves.
bool write_all(drav_host_api::LogSink& log, const ArenaResidencyAcceptance::Step& step) {
    for (const auto& line : step.lines) {
        if (!drav_host_api::LogSinkExt::log(log, 1, kArenaResidencyTarget, line)) return false;
    }
    for (const auto& line : step.states) {
        if (!drav_host_api::LogSinkExt::log(log, 1, drav_scenarios::kStateCategory, line))
            return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::uint32_t> ArenaResidencyHook::on_published(const RuntimeView& view,
                                                                    ScenarioActions& actions) {
    auto* presentation = actions.arena_presentation();
    if (presentation == nullptr) return failed();
    auto& host = actions.host();
    const auto& frame = presentation->store().front();
    if (!state_.browsing()) {
        if (state_.scenario != 1) return {};
        const auto evidence = presentation->sector_evidence();
        if (!evidence) return std::unexpected(std::uint32_t{evidence.error()});
        acceptance::ArenaPlayObservation o;
        const auto& lobby = view.relay.receiver().latest_lobby_state();
        o.playing = lobby && lobby->phase() == drav_protocol::LobbyPhase::Playing;
        o.camera = frame.camera.has_value();
        o.expected = presentation->selection_suppressed()
                         ? 0
                         : static_cast<std::uint64_t>(
                               std::ranges::count_if(presentation->module_visibility(),
                                                     [](std::uint8_t flag) { return flag != 0; }));
        o.visible = published_modules(frame);
        o.pending = evidence->unbound_demanded;
        o.cpu_bytes = evidence->metrics.memory_used;
        o.gpu_bytes = evidence->metrics.device_used;
        const auto step = state_.observe_match(o);
        if (!write_all(host, step)) return failed();
        if (step.error) return std::unexpected(*step.error);
        return {};
    }

    // 1. The active arena, its residency declaration and the model residency.
    if (view.arena == nullptr || !view.arena->sector_models || view.screens == nullptr)
        return failed();
    auto* residency = presentation->model_residency();
    if (residency == nullptr) return failed();
    if (!residency->session().source_memory_budget())
        return std::unexpected(kArenaResidencyMissing);
    const auto evidence = presentation->sector_evidence();
    if (!evidence) return std::unexpected(std::uint32_t{evidence.error()});
    const auto& declaration = *view.arena->sector_models;

    // 2. The keys the arena declares, through its own sector manifest: keys name content, so
    // they stay the same when the sector resources are carried onto a new base manifest.
    // Model sets with equal models share one group, so entries are counted by their keys.
    acceptance::ArenaResidencySample sample;
    std::set<drav_residency::ResourceKey> expected;
    for (const auto& terrain : declaration.terrain_sources) {
        const auto key = declaration.manifest.key(terrain.id);
        if (!key) return failed();
        if (expected.insert(*key).second) ++sample.expected_terrain;
    }
    for (const auto id : declaration.group_ids) {
        const auto key = declaration.manifest.key(id);
        if (!key) return failed();
        if (expected.insert(*key).second) ++sample.expected_groups;
    }

    // 3. What the residency declares: its model entries, and the groups of the sector residency
    // it admitted, counted by kind.
    const auto& manifest = residency->manifest();
    std::set<drav_residency::ResourceKey> declared;
    const auto count = [&](drav_residency::ResourceId id) {
        const auto* spec = manifest.resource(id);
        if (spec == nullptr) return false;
        if (spec->storage != drav_residency::kStorageBakedTerrain &&
            spec->storage != drav_residency::kStorageDependencyGroup) {
            return true;
        }
        const auto key = manifest.key(id);
        if (!key) return false;
        if (!declared.insert(*key).second) return true;
        if (spec->storage == drav_residency::kStorageBakedTerrain) {
            ++sample.declared_terrain;
        } else {
            ++sample.declared_groups;
        }
        return true;
    };
    for (const auto& [path, model] : residency->models()) {
        if (!count(model.resource)) return failed();
    }
    if (const auto& admitted = residency->sector_admission().admitted()) {
        for (const auto id : admitted->group_ids) {
            if (!count(id)) return failed();
        }
    }

    // 4. Nothing failed and no baked terrain drawn as terrain instances.
    acceptance::ArenaResidencyHealth health;
    health.failed = evidence->counters.failed;
    health.sixth_counter = evidence->metrics.failures;
    health.baked_terrain_instances = !frame.terrain.empty();

    // 5. Leases, closure and opacity.
    for (const auto& terrain : declaration.terrain_sources) {
        for (const auto& mesh : frame.meshes) {
            if (mesh.visible == 0 || mesh.id != terrain.mesh.id ||
                !(mesh.asset == terrain.mesh.asset))
                continue;
            const auto& lease = mesh.resources.primary_resident;
            if (lease.is_set()) {
                sample.leases[std::string(terrain.mesh.asset.as_str())] = {
                    lease.scope, lease.generation, lease.slot};
            }
            break;
        }
    }
    sample.arena = view.arena->arena.arena_id;
    sample.generation = frame.generation;
    sample.exact_closure = declared == expected;
    sample.admitted = residency->sector_admission().admitted_mark();
    sample.pending = evidence->unbound_demanded;
    sample.opacity = acceptance::residency_opacity(view.screens->transition);
    sample.cpu_bytes = evidence->metrics.memory_used;
    sample.gpu_bytes = evidence->metrics.device_used;

    auto step = state_.observe_browsing(sample, health);
    if (!write_all(host, step)) return failed();
    if (step.error) return std::unexpected(*step.error);
    switch (step.action) {
        case ArenaResidencyAcceptance::Action::None:
            return {};
        case ArenaResidencyAcceptance::Action::RequestArena: {
            actions.request_arena(step.arena_step);
            // The transition's target is the arena asked for; without one the request went
            // back to the arena the transition started from.
            const auto& transition = view.screens->map_transition;
            const auto& requested = transition.target ? transition.target : transition.requested;
            if (auto refused = state_.check_requested(requested ? *requested : std::string_view());
                refused) {
                return std::unexpected(*refused);
            }
            return {};
        }
        case ArenaResidencyAcceptance::Action::StartMatch: {
            if (auto started = actions.start_local_match(); !started) return started;
            if (!drav_host_api::LogSinkExt::log(host, 1, kArenaResidencyTarget,
                                                "[arena-play] started after browsing")) {
                return failed();
            }
            return {};
        }
    }
    return {};
}

}  // namespace drav_scenario_hooks
