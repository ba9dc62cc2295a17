/*
 * Fills the fixed render composition record with seven passes in order and four shader programs,
 * each a pair of SPIR-V paths stored inline with their lengths.
 */
#include "drav_entry_abi/render_composition_v1.h"

#include <string_view>

namespace drav_entry_abi {

namespace {

// Clearing the record first leaves zeros behind each path, since string_view::copy adds no
// terminator. The length is that of the full path, so "shaders/basic.vert.spv" stores 22; a path
// must fit its array.
void set_program(RawShaderProgramV1& program, std::string_view vertex,
                 std::string_view fragment) noexcept {
    program = RawShaderProgramV1{};
    program.vertex_path_length = static_cast<std::uint32_t>(vertex.size());
    program.fragment_path_length = static_cast<std::uint32_t>(fragment.size());
    vertex.copy(program.vertex_path, sizeof program.vertex_path);
    fragment.copy(program.fragment_path, sizeof program.fragment_path);
}

}  // namespace

void write_game_composition(RawRenderCompositionV1& record) noexcept {
    constexpr std::uint32_t kinds[kMaxRenderPasses] = {
        kPassShadow,    kPassPrimaryWorld, kPassWeaponEffects, kPassExplosionEffects,
        kPassParticles, kPassPostProcess,  kPassDisplay,       0};
    // The eighth kind is 0 and lies outside this count.
    record.pass_count = 7;
    for (std::uint32_t i = 0; i < kMaxRenderPasses; ++i)
        record.pass_kinds[i] = kinds[i];
    set_program(record.shadow, "shaders/shadow.vert.spv", "shaders/shadow.frag.spv");
    set_program(record.basic, "shaders/basic.vert.spv", "shaders/basic.frag.spv");
    set_program(record.post, "shaders/post.vert.spv", "shaders/post.frag.spv");
    set_program(record.sprite, "shaders/sprite.vert.spv", "shaders/sprite.frag.spv");
}

}  // namespace drav_entry_abi
