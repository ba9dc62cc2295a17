/*
 * Opens a 1280 by 720 draft on a store of its own and finds meshes and emitters in it by id, so a
 * scene test can publish into the draft and check the result without finishing the frame.
 */
#pragma once
// A frame store for scene tests and lookups into the frame a test built.

#include "drav_presentation/store.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace drav_game_product::arena_presentation::test {

struct Frame {
    drav_presentation::PresentationStore store =
        drav_presentation::PresentationStore::new_with_particle_emitters({8192, 64, 16, 1}, 64);
    // Begun from store, which must stay declared above it because members are initialised in that
    // order.
    drav_presentation::PresentationDraft draft = *store.begin(1280, 720, 1.0f);

    const drav_presentation::MeshInstance* mesh(std::uint64_t id) const {
        for (const auto& m : draft.frame().meshes) {
            if (m.id.get() == id) return &m;
        }
        return nullptr;
    }
    const drav_presentation::MeshInstance& at(std::uint64_t id) const {
        const auto* m = mesh(id);
        // Records the failure but does not stop the test; the placeholder returned below keeps the
        // caller's field checks from dereferencing null.
        EXPECT_NE(m, nullptr) << std::hex << id;
        static const drav_presentation::MeshInstance kNone(
            *drav_presentation::PresentationId::try_new(1),
            *drav_presentation::AssetLocator::try_new("none"));
        return m != nullptr ? *m : kNone;
    }
    const drav_presentation::ParticleEmitter* emitter(std::uint64_t id) const {
        for (const auto& e : draft.frame().particle_emitters) {
            if (e.id.get() == id) return &e;
        }
        return nullptr;
    }
    std::size_t mesh_count() const { return draft.frame().meshes.size(); }
};

}  // namespace drav_game_product::arena_presentation::test
