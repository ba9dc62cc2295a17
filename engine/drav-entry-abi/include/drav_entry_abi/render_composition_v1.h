#pragma once
// The render composition record that the presentation table's composition entry fills once, before
// create: which passes the host runs, in order, and the four shader programs they load.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

inline constexpr std::uint32_t kShaderPathBytes = 240;
inline constexpr std::uint32_t kMaxRenderPasses = 8;

// Paths are relative to the asset folder; a fragment length of 0 means no fragment program.
struct RawShaderProgramV1 {
    std::uint32_t vertex_path_length;
    std::uint32_t fragment_path_length;
    char vertex_path[kShaderPathBytes];
    char fragment_path[kShaderPathBytes];
};
static_assert(sizeof(RawShaderProgramV1) == 488);
static_assert(offsetof(RawShaderProgramV1, fragment_path_length) == 4);
static_assert(offsetof(RawShaderProgramV1, vertex_path) == 8);
static_assert(offsetof(RawShaderProgramV1, fragment_path) == 248);

enum RenderPassKind : std::uint32_t {
    kPassShadow = 1,
    kPassPrimaryWorld = 2,
    kPassWeaponEffects = 3,
    kPassExplosionEffects = 4,
    kPassParticles = 5,
    kPassPostProcess = 6,
    kPassDisplay = 7,
};

// Only 4-byte alignment is required of the record's address.
struct RawRenderCompositionV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t pass_count;
    std::uint32_t pass_kinds[kMaxRenderPasses];  // slots after the count are 0
    RawShaderProgramV1 shadow;
    RawShaderProgramV1 basic;
    RawShaderProgramV1 post;
    RawShaderProgramV1 sprite;
};
static_assert(sizeof(RawRenderCompositionV1) == 1996);
static_assert(alignof(RawRenderCompositionV1) == 4);
static_assert(offsetof(RawRenderCompositionV1, pass_count) == 8);
static_assert(offsetof(RawRenderCompositionV1, pass_kinds) == 12);
static_assert(offsetof(RawRenderCompositionV1, shadow) == 44);
static_assert(offsetof(RawRenderCompositionV1, basic) == 532);
static_assert(offsetof(RawRenderCompositionV1, post) == 1020);
static_assert(offsetof(RawRenderCompositionV1, sprite) == 1508);

// The game's composition: the seven passes in order and the programs "shaders/<name>.vert.spv"
// and "shaders/<name>.frag.spv" for shadow, basic, post and sprite. The header is left as is.
void write_game_composition(RawRenderCompositionV1& record) noexcept;

}  // namespace drav_entry_abi
