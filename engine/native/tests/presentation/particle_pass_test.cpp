// The particle pass without a device: the SPIR-V workgroup reader on glslc-built fixtures and
// word-edited copies (checked against spirv-dis), dispatch counts, lane choice and names, the
// statistics check, which emitters a frame dispatches (the settling programs left alone once
// their parameters are quiet and their sparks have died), the harness's cap on particle ageing,
// the pass's state machine, the batch capacity, indirect-draw configuration, reset commits and
// live-count collection over configurations whose control block is plain memory, and how a frame's
// emitters share the dispatches of batched programs.
#include "renderer/particle_pass.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/frame_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace drav_native {
namespace particle_pass_test {

namespace {

// The build supplies this directory as a macro. It serves both for reading the modules here and
// for the command line given to spirv-dis.
const std::string kShaders = DRAV_TEST_SHADER_DIR;

// Reads a module as 32-bit words in the machine's own byte order. A remainder of fewer than four
// bytes is dropped, and a file that can't be opened gives an empty vector.
std::vector<std::uint32_t> spirv(const std::string& name) {
    std::ifstream in(kShaders + "/" + name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Index of the first instruction with this opcode (and, for execution modes, this mode).
std::size_t find_instruction(const std::vector<std::uint32_t>& words, std::uint32_t opcode,
                             std::uint32_t mode = ~0U) {
    // Instructions start after the five-word SPIR-V header. Each one's first word has its length
    // in words in the upper half and its opcode in the lower half. The walk moves on by that
    // length, so it must be given a well-formed module: a length of zero would never advance.
    std::size_t at = 5;
    while (at < words.size()) {
        const std::uint32_t length = words[at] >> 16;
        if ((words[at] & 0xFFFF) == opcode && (mode == ~0U || words[at + 2] == mode)) return at;
        at += length;
    }
    // ADD_FAILURE records the failure without leaving the function, which has to return a value.
    // The index 0 then returned is that of the magic number, not of an instruction.
    ADD_FAILURE() << "no instruction " << opcode;
    return 0;
}

std::uint32_t size_x(const std::vector<std::uint32_t>& words) {
    return pfxComputeLocalSizeXFromSpirv(words.data(), words.size());
}

TEST(ParticleSpirv, LocalSizeOfTheFixturesMatchesTheDisassembler) {
    for (const char* name : {"particle.comp.spv", "plain.comp.spv"}) {
        const std::string command = "spirv-dis " + kShaders + "/" + name;
        // Needs spirv-dis on the path. The disassembler is an independent reading of the same
        // file, so an error in the word walk can't hide by being shared with the test.
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[4096];
        // The output is read to its end before pclose, which waits for the command and returns its
        // status. A missing tool therefore shows up as a nonzero status and not as missing text.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        ASSERT_EQ(::pclose(pipe), 0) << name;
        const std::size_t at = text.find("LocalSize ");
        ASSERT_NE(at, std::string::npos) << name;
        // Ten is the length of "LocalSize " with its space. The space also keeps the search from
        // stopping at LocalSizeId.
        std::istringstream fields(text.substr(at + 10));
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t z = 0;
        fields >> x >> y >> z;
        EXPECT_EQ(y, 1U);
        EXPECT_EQ(z, 1U);
        EXPECT_EQ(size_x(spirv(name)), x) << name;
        EXPECT_EQ(size_x(spirv(name)), 64U) << name;
    }
}

// Damages one good module in one way at a time and expects 0, the reader's answer for a module it
// refuses. The good module is measured first, so each zero is due to its edit.
TEST(ParticleSpirv, EditedModulesAreRefused) {
    const std::vector<std::uint32_t> good = spirv("particle.comp.spv");
    ASSERT_EQ(size_x(good), 64U);
    // Opcode 16 is OpExecutionMode and mode 17 is LocalSize; opcode 15 is OpEntryPoint. After the
    // mode word come X, Y and Z, at mode + 3, + 4 and + 5.
    const std::size_t mode = find_instruction(good, 16, 17);
    const std::size_t entry = find_instruction(good, 15);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
    };
    std::vector<Case> cases;
    // Each edit starts from a fresh copy, so the edits do not add up and the indices found in the
    // good module stay right for all of them.
    auto edit = [&](const char* name, auto change) {
        std::vector<std::uint32_t> words = good;
        change(words);
        cases.push_back({name, words});
    };
    edit("64 x 2 x 1", [&](auto& w) { w[mode + 4] = 2; });
    edit("X of 0", [&](auto& w) { w[mode + 3] = 0; });
    edit("Z of 3", [&](auto& w) { w[mode + 5] = 3; });
    // Only the opcode is replaced; the length in the upper half is kept so that the walk still
    // finds the next instruction. With LocalSizeId the operands are ids of constants, and reading
    // them as sizes would give a wrong number instead of a refusal.
    edit("LocalSizeId through OpExecutionModeId",
         [&](auto& w) { w[mode] = (w[mode] & 0xFFFF0000U) | 331U; });
    edit("mode 38 through OpExecutionModeId", [&](auto& w) {
        w[mode] = (w[mode] & 0xFFFF0000U) | 331U;
        w[mode + 2] = 38;
    });
    edit("two GLCompute entry points", [&](auto& w) {
        const std::uint32_t length = w[entry] >> 16;
        // The instruction is copied out first because inserting a vector's own elements into
        // itself is not allowed: the insertion may move the storage that the iterators point into.
        std::vector<std::uint32_t> copy(w.begin() + static_cast<long>(entry),
                                        w.begin() + static_cast<long>(entry + length));
        w.insert(w.begin() + static_cast<long>(entry + length), copy.begin(), copy.end());
    });
    edit("entry point not named main", [&](auto& w) {
        // An OpEntryPoint holds the execution model, the function's id and then the name, so the
        // name's characters begin at the fourth word.
        auto* name = reinterpret_cast<char*>(&w[entry + 3]);
        name[0] = 'x';
    });
    edit("bad magic", [&](auto& w) { w[0] = 0x03022307; });
    // Clears the upper half, leaving the opcode with a length of zero. The reader must stop there,
    // as stepping by zero would loop for ever.
    edit("zero-length instruction", [&](auto& w) { w[mode] &= 0xFFFFU; });
    // Keeps the opcode, the entry point and the mode but cuts off X, Y and Z, while the stored
    // length still claims them. The reader has to compare that length with the words that are
    // left.
    edit("truncated inside an instruction", [&](auto& w) { w.resize(mode + 3); });
    edit("header only", [&](auto& w) { w.resize(5); });
    for (const Case& c : cases)
        EXPECT_EQ(size_x(c.words), 0U) << c.name;
    EXPECT_EQ(pfxComputeLocalSizeXFromSpirv(nullptr, 10), 0U);
}

TEST(ParticleCompute, ConfigurationRefusesAModuleWithoutOneFixedLocalSize) {
    // No device stands behind these services or the pool handle, so the refusal has to come from
    // the module alone, before any Vulkan call. A vertex module has no LocalSize, and a file that
    // is absent gives the same message, hence the line twice.
    RendererDeviceServices services{};
    VkCommandPool pool = reinterpret_cast<VkCommandPool>(0x1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(createPfxComputePipelineConfig(&services, pool,
                                             (kShaders + "/particle.vert.spv").c_str(), 1000),
              nullptr);
    EXPECT_EQ(
        createPfxComputePipelineConfig(&services, pool, (kShaders + "/missing.spv").c_str(), 1000),
        nullptr);
    const std::string line =
        "Particle compute shader must declare one fixed non-zero LocalSize X with Y/Z equal to "
        "one\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
}

TEST(ParticleCompute, DispatchCountsLanesAndNames) {
    // The count is rounded up so that the last particles get a workgroup: 1000 / 64 = 15.6 gives
    // 16, 1024 is exactly 16, and 1025 needs a 17th. A zero on either side gives no dispatch,
    // which also avoids a division by zero.
    EXPECT_EQ(pfxComputeDispatchCount(1000, 64), 16U);
    EXPECT_EQ(pfxComputeDispatchCount(1024, 64), 16U);
    EXPECT_EQ(pfxComputeDispatchCount(1025, 64), 17U);
    EXPECT_EQ(pfxComputeDispatchCount(0, 64), 0U);
    EXPECT_EQ(pfxComputeDispatchCount(1000, 0), 0U);
    EXPECT_EQ(pfxComputeDispatchCount(0xFFFFFFFFU, 1), 0xFFFFFFFFU);

    // The indirect lane needs both a capable device and a program that compacts; lacking either is
    // a plain fallback to direct and not an error. An unknown word also falls back to direct but
    // is flagged, and the match is case-sensitive, so "Indirect" counts as unknown.
    const struct {
        const char* setting;
        bool capable;
        bool compacts;
        std::uint32_t lane;
        bool invalid;
    } cases[] = {
        {nullptr, true, true, kParticleLaneIndirect, false},
        {"", true, true, kParticleLaneIndirect, false},
        {"auto", true, true, kParticleLaneIndirect, false},
        {"indirect", true, true, kParticleLaneIndirect, false},
        {"indirect", false, true, kParticleLaneDirect, false},
        {"indirect", true, false, kParticleLaneDirect, false},
        {"direct", true, true, kParticleLaneDirect, false},
        {"fast", true, true, kParticleLaneDirect, true},
        {"Indirect", true, true, kParticleLaneDirect, true},
    };
    for (const auto& c : cases) {
        // Preset to the opposite of what is expected, so the check fails if the function leaves
        // the flag unwritten.
        bool invalid = !c.invalid;
        EXPECT_EQ(selectParticleSubmissionLane(c.setting, c.capable, c.compacts, &invalid), c.lane)
            << (c.setting == nullptr ? "unset" : c.setting);
        EXPECT_EQ(invalid, c.invalid) << (c.setting == nullptr ? "unset" : c.setting);
    }
    EXPECT_STREQ(particleSubmissionLaneName(0), "direct");
    EXPECT_STREQ(particleSubmissionLaneName(1), "indirect");
    // Mixed is never the outcome of a setting in the table above; it describes a frame whose
    // emitters used both lanes, as in the statistics below.
    EXPECT_STREQ(particleSubmissionLaneName(2), "mixed");
    EXPECT_STREQ(particleSubmissionLaneName(3), "invalid");

    EXPECT_TRUE(pfx_compute_shader_compacts("assets/shaders/particle.comp.spv"));
    EXPECT_TRUE(pfx_compute_shader_compacts("x/ship_thruster.comp.spv"));
    EXPECT_FALSE(
        pfx_compute_shader_compacts("particle.comp.spv"));  // the suffix includes the slash
    EXPECT_FALSE(pfx_compute_shader_compacts("x/plain.comp.spv"));
    EXPECT_FALSE(pfx_compute_shader_compacts(nullptr));
}

// A frame's statistics as the compute and graphics recordings leave them.
ParticleSubmissionStats frame_stats(std::uint64_t emitters, std::uint64_t compacting,
                                    std::uint64_t lane) {
    // The model has 1000 slots per emitter. One that compacts submits its 300 live particles; one
    // that does not submits all 1000. With three emitters of which one compacts, active is 300 +
    // 2000 = 2300 and dead is 700.
    ParticleSubmissionStats s{};
    s.lane = lane;
    s.emitterCandidates = emitters;
    s.emitterVisible = emitters;
    s.capacity = 1000 * emitters;
    s.active = 300 * compacting + 1000 * (emitters - compacting);
    s.dead = s.capacity - s.active;
    s.submitted = s.active;
    s.compactionEmitters = compacting;
    s.compactionInputs = s.capacity;
    s.compactionOutputs = s.active;
    // Draws add up to one per emitter. The direct lane makes them all direct even when a program
    // compacts.
    s.indirectDraws = lane == kParticleLaneDirect ? 0 : compacting;
    s.directDraws = emitters - s.indirectDraws;
    s.dispatches = emitters;
    s.commandBuffers = emitters > 0 ? 1 : 0;
    // Compaction adds a third barrier command for the reset batch. Each emitter brings two buffer
    // entries and compaction five more, so three emitters with one compacting have 2 * 3 + 5 = 11.
    s.barrierCommands = compacting > 0 ? 3 : emitters > 0 ? 2 : 0;
    s.barrierBufferEntries = 2 * emitters + 5 * compacting;
    return s;
}

TEST(ParticleStatistics, ValidityTable) {
    const ParticleSubmissionStats valid[] = {
        frame_stats(0, 0, 0), frame_stats(2, 0, kParticleLaneDirect),
        frame_stats(2, 2, kParticleLaneIndirect), frame_stats(3, 1, kParticleLaneMixed)};
    for (const ParticleSubmissionStats& s : valid)
        EXPECT_TRUE(particleSubmissionStatsAreValid(&s)) << s.emitterCandidates;
    EXPECT_FALSE(particleSubmissionStatsAreValid(nullptr));
    // Each row breaks one rule of a frame that is otherwise consistent, and the name says which. A
    // new rule in the validator should get a row here, or nothing shows that it is enforced.
    const struct {
        const char* name;
        void (*change)(ParticleSubmissionStats&);
    } broken[] = {
        {"lane 3", [](ParticleSubmissionStats& s) { s.lane = 3; }},
        {"more visible than candidates", [](ParticleSubmissionStats& s) { ++s.emitterVisible; }},
        {"visible and culled past candidates",
         [](ParticleSubmissionStats& s) { ++s.emitterCulled; }},
        {"dead not capacity minus active", [](ParticleSubmissionStats& s) { ++s.dead; }},
        {"outputs not active", [](ParticleSubmissionStats& s) { --s.compactionOutputs; }},
        {"inputs past capacity", [](ParticleSubmissionStats& s) { ++s.compactionInputs; }},
        {"two command buffers", [](ParticleSubmissionStats& s) { s.commandBuffers = 2; }},
        {"dispatches without a buffer", [](ParticleSubmissionStats& s) { s.commandBuffers = 0; }},
        {"direct draw in the indirect lane", [](ParticleSubmissionStats& s) { ++s.directDraws; }},
        {"submitted past active", [](ParticleSubmissionStats& s) { ++s.submitted; }},
        {"a reset batch without compaction",
         [](ParticleSubmissionStats& s) { --s.barrierCommands; }},
        {"buffer entries", [](ParticleSubmissionStats& s) { ++s.barrierBufferEntries; }},
        {"rejects", [](ParticleSubmissionStats& s) { s.compactionRejects = 1; }},
    };
    for (const auto& b : broken) {
        // Built anew for each row. Two compacting emitters in the indirect lane have a nonzero
        // value in nearly every field, so that decrements such as --barrierCommands do not wrap
        // below zero.
        ParticleSubmissionStats s = frame_stats(2, 2, kParticleLaneIndirect);
        b.change(s);
        EXPECT_FALSE(particleSubmissionStatsAreValid(&s)) << b.name;
    }
    // Emitters out of view or settled are not dispatched: their barriers go with them, and a
    // frame that dispatches nothing records no buffer.
    ParticleSubmissionStats skipped = frame_stats(3, 2, kParticleLaneMixed);
    skipped.dispatches = 1;
    // Two entries for the one dispatch plus five for its compaction. The three draws remain,
    // because an emitter that is not dispatched can still be drawn from what its buffers hold.
    skipped.barrierBufferEntries = 2 + 5;
    EXPECT_TRUE(particleSubmissionStatsAreValid(&skipped));
    skipped.barrierBufferEntries = 2;  // the one dispatched does not compact
    skipped.barrierCommands = 2;
    EXPECT_TRUE(particleSubmissionStatsAreValid(&skipped));
    skipped.barrierBufferEntries = 2 + 10;  // two compacting barrier sets for one dispatch
    skipped.barrierCommands = 3;
    EXPECT_FALSE(particleSubmissionStatsAreValid(&skipped));
    ParticleSubmissionStats idle = frame_stats(3, 2, kParticleLaneMixed);
    idle.dispatches = idle.commandBuffers = idle.barrierCommands = idle.barrierBufferEntries = 0;
    EXPECT_TRUE(particleSubmissionStatsAreValid(&idle));
    idle.commandBuffers = 1;
    EXPECT_FALSE(particleSubmissionStatsAreValid(&idle));
    ParticleSubmissionStats past = frame_stats(2, 0, kParticleLaneDirect);
    past.dispatches = 3;
    // Six entries agree with three dispatches, so what is left to refuse is three dispatches for
    // two emitters.
    past.barrierBufferEntries = 6;
    EXPECT_FALSE(particleSubmissionStatsAreValid(&past));
    // Without compaction the batch has two barrier commands, not three.
    ParticleSubmissionStats direct = frame_stats(2, 0, kParticleLaneDirect);
    direct.barrierCommands = 3;
    EXPECT_FALSE(particleSubmissionStatsAreValid(&direct));
    ParticleSubmissionStats indirect_in_direct = frame_stats(2, 1, kParticleLaneDirect);
    // The draws still add up to two; the fault lies in an indirect draw reported by a frame of the
    // direct lane.
    indirect_in_direct.indirectDraws = 1;
    indirect_in_direct.directDraws = 1;
    EXPECT_FALSE(particleSubmissionStatsAreValid(&indirect_in_direct));
}

TEST(ParticleSchedule, TheSettlingProgramsAndWhatKeepsThemQuiet) {
    // The rule is chosen by the end of the path, slash included, as for compaction, so the bare
    // file name in the list below gets kQuietNever. That is also the answer for an unknown
    // program: it is dispatched every frame, which costs time but can't freeze its particles.
    EXPECT_EQ(pfx_compute_quiet_rule("assets/shaders/hangar_materialization.comp.spv"),
              kQuietHangarMaterialization);
    EXPECT_EQ(pfx_compute_quiet_rule("x/tower_collapse_fragment.comp.spv"), kQuietTowerCollapse);
    EXPECT_EQ(pfx_compute_quiet_rule("x/strategic_damage_warning.comp.spv"),
              kQuietStrategicWarning);
    EXPECT_EQ(pfx_compute_quiet_rule("x/deployable_damage_warning.comp.spv"),
              kQuietDeployableWarning);
    // Programs counting down to a spawn in each slot never settle.
    for (const char* path : {"x/particle.comp.spv", "x/ship_thruster.comp.spv",
                             "x/asset_preview_plume.comp.spv", "hangar_materialization.comp.spv"})
        EXPECT_EQ(pfx_compute_quiet_rule(path), kQuietNever) << path;
    EXPECT_EQ(pfx_compute_quiet_rule(nullptr), kQuietNever);

    // time = spawn minimum w, intensity = spawn maximum w, severity = velocity minimum w.
    const struct {
        std::uint32_t rule;
        float time;
        float intensity;
        float severity;
        bool quiet;
    } cases[] = {
        {kQuietHangarMaterialization, 0.0F, 1.0F, 2.0F, true},  // only the time counts
        {kQuietHangarMaterialization, -1.0F, 0.0F, 0.0F, true},
        {kQuietHangarMaterialization, NAN, 0.0F, 0.0F, true},  // the program's !(time > 0)
        {kQuietHangarMaterialization, 0.01F, 0.0F, 0.0F, false},
        {kQuietTowerCollapse, 3.0F, 0.5F, 1.0F, true},
        {kQuietTowerCollapse, 3.0F, 0.6F, 0.0F, false},
        {kQuietStrategicWarning, 12.0F, 0.0F, 0.0F, true},
        {kQuietStrategicWarning, 12.0F, 0.0F, 1.0F, false},  // filled
        {kQuietStrategicWarning, 12.0F, 0.2F, 0.0F, false},  // still glowing
        {kQuietStrategicWarning, INFINITY, 0.0F, 0.0F, false},
        {kQuietStrategicWarning, 12.0F, 0.0F, NAN, false},
        {kQuietDeployableWarning, 12.0F, 0.0F, 1.0F, true},  // filled is the intensity here
        {kQuietDeployableWarning, 12.0F, 0.1F, 0.0F, false},
        {kQuietDeployableWarning, 12.0F, NAN, 0.0F, false},
        {kQuietNever, 0.0F, 0.0F, 0.0F, false},
    };
    for (const auto& c : cases) {
        HostParticleEmitter e{};
        e.spawnMinimum[3] = c.time;
        e.spawnMaximum[3] = c.intensity;
        e.velocityMinimum[3] = c.severity;
        EXPECT_EQ(pfx_emitter_parameters_quiet(c.rule, &e), c.quiet)
            << c.rule << " time " << c.time << " intensity " << c.intensity << " severity "
            << c.severity;
    }
    EXPECT_FALSE(pfx_emitter_parameters_quiet(kQuietHangarMaterialization, nullptr));
    // These two programs need no time to settle: one dispatch with quiet parameters is enough. The
    // warnings must go on until sparks already in flight have run out.
    EXPECT_EQ(pfx_quiet_settle_seconds(kQuietHangarMaterialization), 0.0F);
    EXPECT_EQ(pfx_quiet_settle_seconds(kQuietTowerCollapse), 0.0F);
    EXPECT_GT(pfx_quiet_settle_seconds(kQuietStrategicWarning), 3.2F);  // the longest spark
    EXPECT_GT(pfx_quiet_settle_seconds(kQuietDeployableWarning), 3.2F);
}

// Emitters of one program over plain configurations, recorded, submitted and scheduled again
// frame after frame as the pass does.
struct ScheduleFixture {
    explicit ScheduleFixture(std::uint32_t rule) {
        for (std::size_t i = 0; i < 2; ++i) {
            configs[i].quietRule = rule;
            emitters[i].computeConfig = &configs[i];
            emitters[i].lifetime = 1.0F;
            batch[i] = &emitters[i];
        }
    }
    // Which emitters this frame dispatches; its dispatches count as submitted.
    std::vector<bool> frame(float delta) {
        VkCommandBuffer cb = VK_NULL_HANDLE;
        ParticleSubmissionStats stats{};
        bool dispatched[2] = {};
        // Decides from what earlier frames committed. It has to come before the recorded fields
        // are filled in below, since those describe the present frame.
        const std::uint32_t scheduled = schedule_particle_dispatches(batch, 2, nullptr, dispatched);
        if (scheduled == 0) {
            // Nothing to dispatch needs no device: no buffer is begun.
            EXPECT_TRUE(recordComputeCommandBuffer(batch, 2, delta, nullptr, &stats, &cb));
            EXPECT_EQ(cb, VK_NULL_HANDLE);
            EXPECT_EQ(stats.dispatches, 0U);
            EXPECT_EQ(stats.commandBuffers, 0U);
        } else {
            // What the recording leaves for the commit, without a device to record on.
            for (std::size_t i = 0; i < 2; ++i) {
                // An emitter left out is marked as none, so the commit adds no time to it. The
                // quiet or busy mark is taken from the parameters of this frame, the ones the
                // dispatch would have used.
                configs[i].recordedDispatch =
                    !dispatched[i] ? kRecordedNone
                    : pfx_emitter_parameters_quiet(configs[i].quietRule, &emitters[i])
                        ? kRecordedQuiet
                        : kRecordedBusy;
                // The commit adds this delta to the time spent quiet. The lifetime is remembered
                // too, because a later change to it has to bring a settled emitter back for one
                // more dispatch.
                configs[i].recordedDelta = delta;
                configs[i].recordedLifetime = emitters[i].lifetime;
            }
        }
        // Stands for a successful submission: only now does what was recorded count. A test that
        // wants a cancelled recording sets the recorded fields and lets the next frame overwrite
        // them.
        commitRecordedEmitterResets(batch, 2);
        return {dispatched[0], dispatched[1]};
    }
    PfxComputePipelineConfig configs[2]{};
    HostParticleEmitter emitters[2]{};
    HostParticleEmitter* batch[2]{};
};

TEST(ParticleSchedule, AHiddenCollapseIsDispatchedOnceThenLeftUntilItsParametersChange) {
    // Emitter 0 is hidden from the start, yet its first frame is still dispatched: quiet
    // parameters alone do not prove that the buffer has been cleared. Only after a committed quiet
    // dispatch is it left out.
    ScheduleFixture f(kQuietTowerCollapse);
    f.emitters[1].spawnMaximum[3] = 1.0F;                         // shown: busy every frame
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{true, true}));  // writes every slot dead
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, true}));
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, true}));
    f.emitters[1].spawnMaximum[3] = 0.0F;  // hidden: one more dispatch clears it
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, true}));
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, false}));
    // Shown again, a new lifetime (written into every slot), or a reset: dispatched again.
    f.emitters[0].spawnMaximum[3] = 1.0F;
    f.emitters[1].lifetime = 2.0F;
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{true, true}));
    // Emitter 0 needs its single clearing dispatch again, while emitter 1 has already had the one
    // that wrote its new lifetime and is left out.
    f.emitters[0].spawnMaximum[3] = 0.0F;
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, false}));
    // A reset overrides the settled state even though no parameter changed. The commit takes the
    // request away, so the next frame is idle again.
    f.emitters[0].pendingReset = 1;
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.emitters[0].pendingReset, 0U);
    EXPECT_EQ(f.frame(0.016F), (std::vector<bool>{false, false}));
}

TEST(ParticleSchedule, AnEmptyWarningIsDispatchedUntilItsLongestSparkHasDied) {
    ScheduleFixture f(kQuietDeployableWarning);
    // While they burn, the frames count nothing towards settling, however many there are.
    f.emitters[0].spawnMaximum[3] = 1.0F;  // both burning
    f.emitters[1].spawnMaximum[3] = 1.0F;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{true, true}));
    f.emitters[0].spawnMaximum[3] = 0.0F;  // put out: its sparks age out over 3.5 s
    // Seven quiet dispatches of 0.5 s make 3.5 s, and the eighth frame is the first to be skipped.
    // Half seconds are exact in a float, so the sum can't fall just short of the limit and add a
    // frame.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{true, true})) << i;
    EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{false, true}));
    EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{false, true}));
    // Lit again and put out again: the count starts over. A recording that is cancelled instead
    // of submitted ages nothing: the next recording replaces what it left.
    f.emitters[0].spawnMaximum[3] = 1.0F;
    EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{true, true}));
    f.emitters[0].spawnMaximum[3] = 0.0F;
    // Ten seconds would be well past the settling time if this record were ever committed. It
    // belongs to a recording that never gets submitted, so all seven quiet frames must still
    // follow.
    f.configs[0].recordedDispatch = kRecordedQuiet;
    f.configs[0].recordedDelta = 10.0F;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{true, true})) << i;
    EXPECT_EQ(f.frame(0.5F), (std::vector<bool>{false, true}));
}

// The warnings' settling time is read off their programs: each spark's lifetime is
// `mix(shortest, longest, hash)`, and a warning left alone sooner than its longest spark lives
// would freeze sparks in the air. A program that changes its lifetimes fails here first.
TEST(ParticleSchedule, TheWarningsSettleAfterTheirProgramsLongestSpark) {
    for (const char* name : {"strategic_damage_warning.comp", "deployable_damage_warning.comp"}) {
        std::ifstream in(std::string(DRAV_SOURCE_DIR) + "/engine/native/shaders/" + name);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        // The search is for this exact text. If a shader is reformatted or the assignment is
        // written another way, the test fails and the new form has to be taken up here.
        const std::string assignment = "p.lifetime = mix(";
        const auto at = source.find(assignment);
        ASSERT_NE(at, std::string::npos) << name;
        // A second assignment could allow a longer spark that the test would not see, so exactly
        // one is accepted.
        ASSERT_EQ(source.find(assignment, at + 1), std::string::npos) << name;
        float shortest = 0.0F;
        float longest = 0.0F;
        // Both bounds must be plain numbers followed by commas. A named constant in the shader
        // would give fewer than two conversions and stop the test here.
        ASSERT_EQ(
            std::sscanf(source.c_str() + at + assignment.size(), "%f, %f,", &shortest, &longest), 2)
            << name;
        EXPECT_GT(longest, shortest) << name;
        // Strictly less: the settling time must leave some margin over the longest spark, not just
        // equal it.
        EXPECT_LT(longest, kWarningSettleSeconds) << name;
    }
    EXPECT_EQ(pfx_quiet_settle_seconds(kQuietStrategicWarning), kWarningSettleSeconds);
    EXPECT_EQ(pfx_quiet_settle_seconds(kQuietDeployableWarning), kWarningSettleSeconds);
}

TEST(ParticleSchedule, ProgramsThatCountDownAreAlwaysDispatched) {
    // The emitters keep default parameters and run for five seconds, longer than the warnings need
    // to settle. Neither is ever left out, since this rule does not count quiet time at all.
    ScheduleFixture f(kQuietNever);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.frame(1.0F), (std::vector<bool>{true, true}));
    EXPECT_TRUE(pfx_emitter_needs_dispatch(&f.emitters[0]));
    HostParticleEmitter bare{};
    EXPECT_TRUE(pfx_emitter_needs_dispatch(&bare));  // no configuration: nothing to rule out
}

TEST(ParticleHarnessDelta, FramesAgeByAtMostOneCaptureInterval) {
    const double thirtieth = 1.0 / 30.0;
    // The smaller of delta and cap is used, but only when the cap is finite and above zero;
    // otherwise the delta passes unchanged. Expected values are one of the two inputs, never a
    // computed number, so the doubles can be compared exactly.
    const struct {
        double delta;
        double cap;
        double aged;
    } cases[] = {
        {0.1, thirtieth, thirtieth},          // a slow frame under export
        {0.25, 0.125, 0.125},                 // the cap, whatever it is
        {1.0 / 60.0, thirtieth, 1.0 / 60.0},  // a quick frame is aged by its own delta
        {thirtieth, thirtieth, thirtieth},    // exactly one interval
        {0.0, thirtieth, 0.0},                // no time passed
        {0.1, 0.0, 0.1},                      // no export: the delta itself
        {0.1, -1.0, 0.1},                     // a negative cap is no cap
        {0.1, NAN, 0.1},                      // nor is an unreadable one
        {0.1, INFINITY, 0.1},                 // an unbounded cap never binds
    };
    for (const auto& c : cases)
        EXPECT_EQ(harness_particle_delta(c.delta, c.cap), c.aged) << c.delta << " cap " << c.cap;
    // A NaN delta is handed through and not replaced by the cap. It needs isnan because NaN is
    // unequal even to itself.
    EXPECT_TRUE(std::isnan(harness_particle_delta(NAN, thirtieth)));
}

// Walks the cycle of prepare, record graphics, mark submitted and collect, and in between tries
// calls that do not fit the state. A refused call returns false and leaves the state alone, which
// is why the next proper call still succeeds. No device is needed because the batch is empty.
TEST(ParticlePassState, EveryCallOutOfOrderIsRefused) {
    RendererDeviceServices services{};
    EXPECT_EQ(createParticlePass(nullptr), nullptr);
    ParticlePass* pass = createParticlePass(&services);
    ASSERT_NE(pass, nullptr);
    ParticleSubmissionStats stats{};
    ParticleDrawResult draws{};
    // Idle: only prepare.
    EXPECT_FALSE(particlePassRecordGraphics(pass, VK_NULL_HANDLE, nullptr, &stats, &draws));
    EXPECT_FALSE(particlePassMarkSubmitted(pass));
    EXPECT_FALSE(particlePassCollectCompleted(pass));
    // A null emitter list is accepted together with a count of zero, so a frame without particles
    // still goes through the whole cycle.
    EXPECT_TRUE(particlePassPrepare(pass, nullptr, 0, 0.016F, nullptr, &stats));
    EXPECT_EQ(pass->state, kParticlePrepared);
    // There is no compute buffer to submit, so a caller must check for the null handle. The pass
    // still has to be marked submitted and collected before the next prepare.
    EXPECT_EQ(particlePassComputeCommandBuffer(pass), VK_NULL_HANDLE);  // an empty batch
    // Prepared: only graphics.
    EXPECT_FALSE(particlePassPrepare(pass, nullptr, 0, 0.016F, nullptr, &stats));
    EXPECT_FALSE(particlePassMarkSubmitted(pass));
    EXPECT_FALSE(particlePassCollectCompleted(pass));
    EXPECT_TRUE(particlePassRecordGraphics(pass, VK_NULL_HANDLE, nullptr, &stats, &draws));
    EXPECT_EQ(pass->state, kParticleGraphicsRecorded);
    // Graphics recorded: only submitted.
    EXPECT_FALSE(particlePassRecordGraphics(pass, VK_NULL_HANDLE, nullptr, &stats, &draws));
    EXPECT_FALSE(particlePassCollectCompleted(pass));
    EXPECT_TRUE(particlePassMarkSubmitted(pass));
    EXPECT_EQ(pass->state, kParticleSubmitted);
    // Submitted: only collect.
    EXPECT_FALSE(particlePassMarkSubmitted(pass));
    EXPECT_FALSE(particlePassPrepare(pass, nullptr, 0, 0.016F, nullptr, &stats));
    EXPECT_TRUE(particlePassCollectCompleted(pass));
    EXPECT_EQ(pass->state, kParticleIdle);
    // The same statistics object went through both recordings; an empty frame has to come out
    // consistent too.
    EXPECT_TRUE(particleSubmissionStatsAreValid(&stats));
    // Cancel returns any state to idle.
    EXPECT_TRUE(particlePassPrepare(pass, nullptr, 0, 0.016F, nullptr, &stats));
    particlePassCancelFrame(pass);
    EXPECT_EQ(pass->state, kParticleIdle);
    // Succeeds only if the cancel really freed the pass. The pass is then destroyed while
    // prepared, without being collected first.
    EXPECT_TRUE(particlePassPrepare(pass, nullptr, 0, 0.016F, nullptr, &stats));
    destroyParticlePass(pass);
}

// ---- Batched programs.

TEST(ParticleBatches, AProgramsBatchedFormSitsBesideIt) {
    // ".batch" goes in front of the ".comp.spv" ending, and the directory is kept. An empty result
    // means that no batched form can be named, so the suffix has to be the end of the path with at
    // least one character before it.
    const std::pair<const char*, const char*> rows[] = {
        {"/pkg/assets/shaders/particle.comp.spv", "/pkg/assets/shaders/particle.batch.comp.spv"},
        {"ship_thruster.comp.spv", "ship_thruster.batch.comp.spv"},
        {".comp.spv", ""},      // no name before the suffix
        {"plain.spv", ""},      // not a compute module's name
        {"particle.comp", ""},  // the source, not the module
        {"particle.comp.spv.bak", ""},
        {"", ""},
    };
    for (const auto& [path, batched] : rows)
        EXPECT_EQ(particle_batch_program_path(path), batched) << path;
}

// The dispatches of a frame's emitters: each program's emitters in their own order, seven at most
// a dispatch, programs in the order each first comes; emitters without a batched form (null) in
// none.
TEST(ParticleBatches, EmittersOfOneProgramShareDispatchesOfUpToSeven) {
    // Three distinct addresses serve as programs. Grouping compares the pointers and does not read
    // through them, so no program has to be built.
    const char tags[3] = {};
    const auto* a = reinterpret_cast<const ParticleBatchProgram*>(&tags[0]);
    const auto* b = reinterpret_cast<const ParticleBatchProgram*>(&tags[1]);
    const auto* c = reinterpret_cast<const ParticleBatchProgram*>(&tags[2]);
    using Groups = std::vector<std::vector<std::uint32_t>>;
    struct Row {
        const char* name;
        std::vector<const ParticleBatchProgram*> programs;
        Groups expected;
    };
    const std::vector<const ParticleBatchProgram*> sixteen(16, a);
    const std::vector<Row> rows = {
        {"no emitter", {}, {}},
        {"none batched", {nullptr, nullptr}, {}},
        {"one program", {a, a, a}, {{0, 1, 2}}},
        {"seven fill one dispatch", {a, a, a, a, a, a, a}, {{0, 1, 2, 3, 4, 5, 6}}},
        {"the eighth starts another", {a, a, a, a, a, a, a, a}, {{0, 1, 2, 3, 4, 5, 6}, {7}}},
        {"sixteen", sixteen, {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}, {14, 15}}},
        {"interleaved programs", {a, b, a, b, a}, {{0, 2, 4}, {1, 3}}},
        {"unbatched ones between", {nullptr, a, nullptr, a, b}, {{1, 3}, {4}}},
        {"three programs", {c, a, b, a, c}, {{0, 4}, {1, 3}, {2}}},
    };
    for (const Row& row : rows) {
        const auto n = static_cast<std::uint32_t>(row.programs.size());
        // One entry more than needed, so even the row without emitters has storage to point at.
        // The 999 is no valid index and would show up in the result if a group covered an entry
        // that was not written.
        std::vector<std::uint32_t> order(n + 1, 999);
        std::vector<ParticleDispatchGroup> groups(n + 1);
        const std::uint32_t made =
            group_particle_dispatches(row.programs.data(), n, order.data(), groups.data(), n + 1);
        // A group is a range, first and count, in the order array, whose entries are indices into
        // the batch. The nested lists are rebuilt from these so that they can be compared with the
        // expected ones.
        Groups got;
        for (std::uint32_t g = 0; g < made; ++g) {
            got.emplace_back();
            for (std::uint32_t k = 0; k < groups[g].count; ++k)
                got.back().push_back(order[groups[g].first + k]);
        }
        EXPECT_EQ(got, row.expected) << row.name;
    }
    // Too few group entries for the dispatches: nothing is grouped.
    std::uint32_t order[8];
    ParticleDispatchGroup groups[1];
    const std::vector<const ParticleBatchProgram*> two_programs = {a, b};
    // Two programs can't share a dispatch and there is room for one group. The result is zero and
    // not one, so a caller never records a frame with some of its emitters missing.
    EXPECT_EQ(group_particle_dispatches(two_programs.data(), 2, order, groups, 1), 0U);
    EXPECT_EQ(group_particle_dispatches(nullptr, 2, order, groups, 1), 0U);
    // A whole batch of one program fills its dispatches; past the batch's capacity nothing is
    // grouped.
    const std::vector<const ParticleBatchProgram*> full(kParticleBatchCapacity + 1, a);
    std::vector<std::uint32_t> full_order(full.size());
    std::vector<ParticleDispatchGroup> full_groups(full.size());
    // Division rounded up. For example, 512 emitters at seven to a dispatch need (512 + 6) / 7 =
    // 74, since 73 dispatches hold only 511.
    const std::uint32_t dispatches =
        (kParticleBatchCapacity + kParticleDispatchSlots - 1) / kParticleDispatchSlots;
    EXPECT_EQ(group_particle_dispatches(full.data(), kParticleBatchCapacity, full_order.data(),
                                        full_groups.data(), dispatches),
              dispatches);
    EXPECT_EQ(full_order[kParticleBatchCapacity - 1], kParticleBatchCapacity - 1);
    // Room for one more group is offered, so the refusal is due to the number of emitters and not
    // to a short group array.
    EXPECT_EQ(group_particle_dispatches(full.data(), kParticleBatchCapacity + 1, full_order.data(),
                                        full_groups.data(), dispatches + 1),
              0U);
}

TEST(ParticlePassState, ABatchPastFiveHundredTwelveEmittersFails) {
    std::vector<std::uint32_t> control(kParticleControlWords, 0);
    PfxComputePipelineConfig config{};
    // Plain memory takes the place of the mapped control block, so no device is needed. One
    // configuration can serve all the emitters here because the batch is refused before any
    // recording.
    config.controlWords = control.data();
    // Given its full size at once, as the batch keeps pointers to the elements and later growth
    // would invalidate them.
    std::vector<HostParticleEmitter> emitters(kParticleBatchCapacity + 1);
    std::vector<HostParticleEmitter*> batch;
    for (HostParticleEmitter& e : emitters) {
        e.computeConfig = &config;
        batch.push_back(&e);
    }
    RendererDeviceServices services{};
    ParticlePass* pass = createParticlePass(&services);
    ParticleSubmissionStats stats{};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(particlePassPrepare(pass, batch.data(), kParticleBatchCapacity + 1, 0.016F,
                                     nullptr, &stats));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Particle emitter batch exceeds its fixed command-recording capacity\n");
    // A failed prepare leaves the pass idle, so it can be prepared again without a cancel; the
    // second attempt below relies on that.
    EXPECT_EQ(pass->state, kParticleIdle);
    // An emitter without a configuration fails the batch without a message.
    emitters[3].computeConfig = nullptr;
    testing::internal::CaptureStderr();
    // Ten emitters are well within the capacity, and the one without a configuration is the
    // fourth, so it lies inside the batch that is passed.
    EXPECT_FALSE(particlePassPrepare(pass, batch.data(), 10, 0.016F, nullptr, &stats));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    destroyParticlePass(pass);
}

TEST(ParticlePassState, IndirectDrawsResetsAndLiveCounts) {
    // Filled with a value that is not zero, to tell words that were written as 0 from words that
    // were not touched.
    std::vector<std::uint32_t> control(kParticleControlWords, 0xEE);
    PfxComputePipelineConfig compacting{};
    compacting.controlWords = control.data();
    compacting.capacity = 1000;
    compacting.compacts = 1;
    HostParticleEmitter emitter{};
    emitter.computeConfig = &compacting;
    EXPECT_FALSE(configurePfxIndirectDraw(&emitter, &compacting, 0));
    EXPECT_FALSE(configurePfxIndirectDraw(nullptr, &compacting, 6));
    EXPECT_EQ(control[0], 0xEEU);  // a refusal changes nothing
    ASSERT_TRUE(configurePfxIndirectDraw(&emitter, &compacting, 6));
    // The first four words are Vulkan's indirect draw command: vertex count, instance count, first
    // vertex and first instance. A compacting program starts with no instances, as the GPU counts
    // the live ones into word 1. Word 6 holds the capacity.
    EXPECT_EQ(control, (std::vector<std::uint32_t>{6, 0, 0, 0, 0, 0, 1000, 0}));
    EXPECT_EQ(compacting.liveCount, 0U);
    PfxComputePipelineConfig plain = compacting;
    std::vector<std::uint32_t> plain_control(kParticleControlWords, 0xEE);
    // The copy above also copied the pointer, so it must be redirected before configuring, or both
    // configurations would write to the same control block.
    plain.controlWords = plain_control.data();
    plain.compacts = 0;
    ASSERT_TRUE(configurePfxIndirectDraw(&emitter, &plain, 4));
    // Without compaction nothing counts the live particles, so the instance count is the full
    // capacity from the start and each slot is drawn.
    EXPECT_EQ(plain_control, (std::vector<std::uint32_t>{4, 1000, 0, 0, 0, 0, 1000, 0}));
    EXPECT_EQ(plain.liveCount, 1000U);

    // What the GPU left: 300 live, 2 rejected.
    control[1] = 300;
    control[5] = 2;
    HostParticleEmitter a{};
    a.computeConfig = &compacting;
    a.pendingReset = 1;
    a.controlMask = 0x5;
    a.cullingSupported = 1;
    a.visibilityChanged = 1;
    HostParticleEmitter b{};
    b.computeConfig = &plain;
    b.pendingReset = 2;  // a control mask change
    b.controlMask = 0x3;
    b.visibilityChanged = 1;
    HostParticleEmitter idle{};  // nothing pending: nothing committed
    idle.controlMask = 0x9;
    idle.cullingSupported = 1;
    idle.visibilityChanged = 1;
    HostParticleEmitter* batch[3] = {&a, &b, &idle};
    // A wrong count, to show that collection sets it back to the capacity for a program that does
    // not compact instead of leaving it or reading the control block.
    plain.liveCount = 7;
    collectCompletedParticleSubmission(batch, 3);
    EXPECT_EQ(compacting.liveCount, 300U);
    EXPECT_EQ(compacting.rejectCount, 2U);
    EXPECT_EQ(plain.liveCount, 1000U);
    EXPECT_EQ(plain.rejectCount, 0U);
    // For an emitter with a pending reset, the commit clears the request and makes its present
    // control mask the committed one. The visibility flag is cleared only where culling is
    // supported, so it goes for a and stays for b.
    commitRecordedEmitterResets(batch, 3);
    EXPECT_EQ(a.pendingReset, 0U);
    EXPECT_EQ(a.committedControlMask, 0x5U);
    EXPECT_EQ(a.visibilityChanged, 0U);
    EXPECT_EQ(b.pendingReset, 0U);
    EXPECT_EQ(b.committedControlMask, 0x3U);
    EXPECT_EQ(b.visibilityChanged, 1U);  // an unknown style is never culled, so stays changed
    // Without a pending request the mask 0x9 is not taken over, and the visibility flag stays set
    // although culling is supported.
    EXPECT_EQ(idle.committedControlMask, 0U);
    EXPECT_EQ(idle.visibilityChanged, 1U);
}

}  // namespace
}  // namespace particle_pass_test
}  // namespace drav_native
