// The game's three emitter programs (ship thruster, hangar materialization, tower collapse
// fragments): every stage compiles with glslc and passes spirv-val from its source, the packaged
// compute programs declare the work-group size the particle pass reads from their SPIR-V, and the
// pass compacts exactly the thruster and fragment programs.
#include "renderer/particle_pass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace drav_native {
namespace emitter_programs_test {

namespace {

const std::filesystem::path kSources =
    std::filesystem::path(DRAV_SOURCE_DIR) / "engine" / "native" / "shaders";
const std::filesystem::path kPackaged =
    std::filesystem::path(DRAV_BINARY_DIR) / "package" / "assets" / "shaders";

constexpr const char* kPrograms[] = {"ship_thruster", "hangar_materialization",
                                     "tower_collapse_fragment"};
constexpr const char* kStages[] = {"comp", "vert", "frag"};

std::vector<std::uint32_t> words_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST(EmitterPrograms, EveryStageCompilesAndValidatesFromItsSource) {
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("drav-emitter-programs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    for (const char* program : kPrograms) {
        for (const char* stage : kStages) {
            const std::string name = std::string(program) + "." + stage;
            const auto out = scratch / (name + ".spv");
            const std::string compile = "glslc --target-env=vulkan1.0 -O '" +
                                        (kSources / name).string() + "' -o '" + out.string() + "'";
            ASSERT_EQ(std::system(compile.c_str()), 0) << name;
            const std::string validate = "spirv-val --target-env vulkan1.0 '" + out.string() + "'";
            EXPECT_EQ(std::system(validate.c_str()), 0) << name;
        }
    }
    std::filesystem::remove_all(scratch);
}

TEST(EmitterPrograms, EveryStageIsPackaged) {
    for (const char* program : kPrograms) {
        for (const char* stage : kStages) {
            const auto path = kPackaged / (std::string(program) + "." + stage + ".spv");
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
    }
}

TEST(EmitterPrograms, TheParticlePassReadsEachComputeWorkGroupFromItsSpirv) {
    for (const char* program : kPrograms) {
        const auto words = words_of(kPackaged / (std::string(program) + ".comp.spv"));
        ASSERT_GT(words.size(), 5u) << program;
        EXPECT_EQ(pfxComputeLocalSizeXFromSpirv(words.data(), words.size()), 64u) << program;
    }
    // A vertex program has no work group.
    const auto vertex = words_of(kPackaged / "ship_thruster.vert.spv");
    EXPECT_EQ(pfxComputeLocalSizeXFromSpirv(vertex.data(), vertex.size()), 0u);
}

TEST(EmitterPrograms, ThrusterAndFragmentsCompactButTheMaterializationDoesNot) {
    EXPECT_TRUE(pfx_compute_shader_compacts((kPackaged / "ship_thruster.comp.spv").c_str()));
    EXPECT_TRUE(
        pfx_compute_shader_compacts((kPackaged / "tower_collapse_fragment.comp.spv").c_str()));
    EXPECT_FALSE(
        pfx_compute_shader_compacts((kPackaged / "hangar_materialization.comp.spv").c_str()));
}

// The arena's damage-warning programs: the strategic compute program compacts (the host takes the
// indirect lane for its path), the deployable one, drawn with the strategic pair, does not; both
// declare the work group the pass reads, and every stage is packaged.
TEST(EmitterPrograms, DamageWarningProgramsAndTheirLanes) {
    for (const char* name : {"strategic_damage_warning.comp", "strategic_damage_warning.vert",
                             "strategic_damage_warning.frag", "deployable_damage_warning.comp"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(kPackaged / (std::string(name) + ".spv")))
            << name;
    }
    for (const char* program : {"strategic_damage_warning", "deployable_damage_warning"}) {
        const auto words = words_of(kPackaged / (std::string(program) + ".comp.spv"));
        ASSERT_GT(words.size(), 5u) << program;
        EXPECT_EQ(pfxComputeLocalSizeXFromSpirv(words.data(), words.size()), 64u) << program;
    }
    EXPECT_TRUE(
        pfx_compute_shader_compacts((kPackaged / "strategic_damage_warning.comp.spv").c_str()));
    EXPECT_FALSE(
        pfx_compute_shader_compacts((kPackaged / "deployable_damage_warning.comp.spv").c_str()));
}

}  // namespace
}  // namespace emitter_programs_test
}  // namespace drav_native
