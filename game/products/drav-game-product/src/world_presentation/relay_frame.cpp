// WorldPresentation::update: reads the frame from the presentation relay (its sampled world, the
// latest replicated states, the projectile slots, the local player and the drained queues), runs
// the update's steps and hands the impact cue's fly-by fact back to the relay's audio.

#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/strategic_audio.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"

namespace drav_game_product {

namespace {

// A plain function, so that its address can go into view.hangar_position and the update's steps
// can look up a hangar through the view.
std::optional<std::array<float, 3>> hangar_position(const arena_data::PreparedArenaData& arena,
                                                    std::uint8_t hangar) {
    return strategic_audio::hangar_explosion_position(arena, hangar);
}

// The world presentation's projectile kinds: 0 plasma, 1 flare, 3 rocket (an ordnance shot);
// 2 marks an empty slot.
std::uint8_t presentation_kind(drav_protocol::ReplicatedProjectileKind kind) {
    // There is no default case: a value outside the four listed kinds falls through to 2 and is
    // treated as an empty slot. Both rocket kinds share 3, so code that must tell them apart has
    // to use wire_kind.
    switch (kind) {
        case drav_protocol::ReplicatedProjectileKind::Plasma:
            return 0;
        case drav_protocol::ReplicatedProjectileKind::KineticRocket:
        case drav_protocol::ReplicatedProjectileKind::EmpRocket:
            return 3;
        case drav_protocol::ReplicatedProjectileKind::DecoyFlare:
            return 1;
    }
    return 2;
}

}  // namespace

// Works in three stages: fill the view and the intake from the relay, run update_frame, then send
// audio facts back. With a null relay the steps still run, but on an empty view and empty lists,
// and no fact is sent.
WorldPresentation::Status WorldPresentation::update(const WorldPresentationInputs& inputs) {
    world_presentation::RelayFrameView view;
    world_presentation::CombatIntake intake;
    // The intake points at member lists that are cleared here and filled further down, so
    // update_frame sees this update's events and none left from the last one.
    intake.eliminations = &relay_eliminations_;
    intake.effects = &relay_effects_;
    relay_eliminations_.clear();
    relay_effects_.clear();
    relay_projectiles_.clear();
    RenderedPresentationRelay* relay = inputs.relay;
    if (relay != nullptr) {
        // The view keeps pointers to the relay's own states, so those states must stay in place
        // until update_frame has returned.
        if (relay->sampled_world()) view.sampled_world = &*relay->sampled_world();
        const auto& receiver = relay->receiver();
        if (receiver.latest_world_frame())
            view.replicated_ships = receiver.latest_world_frame()->ships();
        if (receiver.latest_lobby_state()) view.lobby = &*receiver.latest_lobby_state();
        if (receiver.latest_strategic_state()) view.strategic = &*receiver.latest_strategic_state();
        if (const auto player = relay->local_player()) {
            view.has_session = true;
            view.local_player = player->value;
            // The arena name needs both a local player and a lobby state, so the lobby pointer has
            // to be set before this block.
            if (view.lobby != nullptr) view.arena_name = view.lobby->arena_id().as_str();
        }
        const auto& presented = relay->projectile_presentation();
        relay_projectiles_.reserve(drav_client_network::projectile_presentation::kProjectileSlots);
        // Every slot adds an entry, even an empty one, so an entry's place in the list equals its
        // slot number.
        for (std::size_t slot = 0;
             slot < drav_client_network::projectile_presentation::kProjectileSlots; ++slot) {
            world_presentation::ProjectilePresentation p;
            if (const auto& projectile = presented.slot(slot)) {
                p.kind = presentation_kind(projectile->kind);
                if (projectile->owner_present) p.owner = projectile->owner.value;
                p.position = projectile->drawn_position;
                p.velocity = projectile->velocity;
                p.index = static_cast<std::int32_t>(slot);
                // Keeps the exact protocol kind beside the folded one. The replay recorder finds
                // decoy flares by this value.
                p.wire_kind = static_cast<std::uint8_t>(projectile->kind);
                p.radius = projectile->scale;
                p.fade_in = projectile->trail;
            }
            relay_projectiles_.push_back(p);
        }
        view.projectiles = relay_projectiles_;
        view.hangar_position = &hangar_position;
        // Both queues are emptied by moving their entries out, so an event reaches the steps in
        // one update only.
        while (auto event = relay->elimination_effects().pop_front())
            relay_eliminations_.push_back(std::move(*event));
        while (auto effect = relay->presentation_effects().pop_front())
            relay_effects_.push_back(std::move(*effect));
        // The hosting player's own launches start from the ship's current pose.
        if (inputs.hosted != nullptr && view.local_player) {
            if (const auto* ship =
                    inputs.hosted->first_ship_of(drav_gameplay::PlayerId{*view.local_player})) {
                // The slots were copied into relay_projectiles_ above, so this call does not
                // change the list already built for this update.
                relay->rebase_local_launches_between_poses(ship->player, ship->position,
                                                           ship->rotation);
            }
        }
    }
    Status status;
    if (inputs.host == nullptr) {
        status = update_frame(inputs, view, intake, nullptr);
    } else {
        // This host lives only inside this block, so update_frame must not keep the pointer after
        // it returns.
        const world_presentation::PresentationHost host{*inputs.host, *inputs.host, inputs.host};
        status = update_frame(inputs, view, intake, &host);
    }
    // Sent whatever the status is, unlike the listener facts below, which need a status that tests
    // true. The cue has no kind or flags of its own, so both are set here.
    if (relay != nullptr && fly_by) {
        AudioFact fact;
        fact.kind = 4;
        fact.slot = fly_by->slot;
        fact.stamp = fly_by->stamp;
        fact.values = fly_by->values;
        fact.flags = 1;
        fact.position = fly_by->position;
        fact.velocity = fly_by->velocity;
        (void)relay->submit_audio_fact(fact);
    }
    if (relay != nullptr && status) {
        // The count marks how many entries of listener_facts are in use; entries past it are not
        // sent.
        for (std::uint8_t i = 0; i < listener_fact_count; ++i) {
            const auto& f = listener_facts[i];
            AudioFact fact;
            fact.kind = f.kind;
            fact.slot = f.slot;
            fact.stamp = f.stamp;
            fact.values = f.values;
            fact.flags = f.flags;
            fact.position = f.position;
            fact.velocity = f.velocity;
            (void)relay->submit_audio_fact(fact);
        }
    }
    return status;
}

}  // namespace drav_game_product
