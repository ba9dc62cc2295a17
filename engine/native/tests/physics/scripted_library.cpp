/*
 * Stands in for the physics library with a table of functions that simulate nothing. A test calls
 * scripted_library() to clear the shared script and get the table, then sets results and a step
 * callback through scripted(). As the host calls in, each function logs a line, keeps arguments
 * worth checking or answers with the scripted result. The callbacks the host registers are kept as
 * well, so the step callback can send it events of the test's own making. The state is global and
 * has no locking, so one test at a time can use it.
 */
#include "scripted_library.h"

#include <memory>

namespace host_physics_test {

namespace {

Scripted script;
// Handles are addresses of bytes of these blocks, never dereferenced by the host.
char world_tokens[16];
// One address per body. They start to repeat after 4096 creations, so a test that needs distinct
// handles must stay below that.
char body_tokens[4096];
// The two counters are not part of the script and survive a reset, so a later test goes on with
// the next handle rather than starting again at the first.
std::size_t next_world = 0;
std::size_t next_body = 0;

// The order of the lines is the order of the calls, which lets a test check sequence as well as
// presence.
void log(std::string line) {
    script.calls.push_back(std::move(line));
}

// Gravity is ignored, and refuse_creation does not apply here: making a world succeeds each time.
PhysicsLibraryWorld* init(const float*) noexcept {
    log("init");
    return reinterpret_cast<PhysicsLibraryWorld*>(&world_tokens[next_world++ % 16]);
}
// One slot for all worlds: the forwarder registered last is the one a script gets to call.
void set_updated(PhysicsLibraryWorld*, PhysicsLibraryBodyUpdatedFn fn) noexcept {
    script.body_updated = fn;
}
void set_collision(PhysicsLibraryWorld*, PhysicsLibraryCollisionFn fn) noexcept {
    script.collision = fn;
}
// The call is logged before the refusal, so a refused creation still leaves its line. It uses up
// no handle.
PhysicsLibraryBody* create(PhysicsLibraryWorld*, void*, std::uint32_t, std::uint32_t,
                           const PhysicsLibraryBox*, std::uint32_t count, float,
                           std::uint32_t flag) noexcept {
    log("create " + std::to_string(count) + " " + std::to_string(flag));
    if (script.refuse_creation) return nullptr;
    return reinterpret_cast<PhysicsLibraryBody*>(&body_tokens[next_body++ % 4096]);
}
void damping(PhysicsLibraryBody*, float, float) noexcept {
    log("damping");
}
void no_response(PhysicsLibraryBody*, std::uint32_t) noexcept {
    log("no-response");
}
// Copies the numbers instead of keeping the pointers, so a test can look at them after the host's
// arrays are gone. Only the latest transform is kept.
void transform(PhysicsLibraryBody*, const float* position, const float* orientation,
               const float* velocity) noexcept {
    log("transform");
    script.position.assign(position, position + 3);
    script.orientation.assign(orientation, orientation + 4);
    script.velocity.assign(velocity, velocity + 3);
}
PhysicsLibraryBody* heightfield(PhysicsLibraryWorld*, void*, std::uint32_t group,
                                std::uint32_t mask, const float* heights, std::uint32_t columns,
                                std::uint32_t rows, float spacing, float minimum,
                                float maximum) noexcept {
    log("heightfield " + std::to_string(group) + " " + std::to_string(mask));
    // Reads columns * rows floats, so the host must hand over a full grid. Widening to size_t
    // first keeps the product from wrapping at 32 bits.
    script.heights.assign(heights, heights + std::size_t{columns} * rows);
    script.columns = columns;
    script.rows = rows;
    script.spacing = spacing;
    script.minimum = minimum;
    script.maximum = maximum;
    if (script.refuse_creation) return nullptr;
    return reinterpret_cast<PhysicsLibraryBody*>(&body_tokens[next_body++ % 4096]);
}
// Reports the scripted result and leaves the variants pointer untouched, even on success.
std::int32_t prepare(PhysicsLibraryBody*, PhysicsLibraryVariants**, std::uint32_t slot,
                     const PhysicsLibraryBox*, std::uint32_t, float, float, float) noexcept {
    log("prepare " + std::to_string(slot));
    return script.prepare_result;
}
std::int32_t select(PhysicsLibraryWorld*, PhysicsLibraryBody*, PhysicsLibraryVariants*,
                    std::uint32_t index) noexcept {
    log("select " + std::to_string(index));
    return script.select_result;
}
void angular(PhysicsLibraryBody*, const float*) noexcept {
    log("angular");
}
void active(PhysicsLibraryWorld*, PhysicsLibraryBody*, std::uint32_t group, std::uint32_t mask,
            std::uint32_t on) noexcept {
    log("active " + std::to_string(group) + " " + std::to_string(mask) + " " + std::to_string(on));
}
// The line is logged before the script runs, so calls the script provokes come after "step" in the
// list. Without a script the step just counts.
void step(PhysicsLibraryWorld*, float) noexcept {
    log("step");
    ++script.steps;
    if (script.during_step) script.during_step();
}
void destroy_variants(PhysicsLibraryWorld*, PhysicsLibraryVariants*) noexcept {
    log("destroy-variants");
}
void remove(PhysicsLibraryWorld*, PhysicsLibraryBody*) noexcept {
    log("delete");
}
void destroy(PhysicsLibraryWorld*) noexcept {
    log("destroy");
}
// Fills the four places at the end of the table, so those functions report 0 whatever has been
// created.
std::size_t zero() noexcept {
    return 0;
}

// Filled by position, so the entries must keep the order of the fields in PhysicsLibrary.
constexpr drav_native::PhysicsLibrary kTable{
    init,        set_updated, set_collision, create,  damping, no_response, transform,
    heightfield, prepare,     select,        angular, active,  step,        destroy_variants,
    remove,      destroy,     zero,          zero,    zero,    zero,
};

}  // namespace

// The reference stays good across resets, because a reset assigns to the same object.
Scripted& scripted() {
    return script;
}

// Call this before setting up a script: it drops the log, the registered callbacks, the step
// callback and the scripted results. The table itself is constant and the same for each call.
const drav_native::PhysicsLibrary* scripted_library() {
    script = Scripted{};
    return &kTable;
}

}  // namespace host_physics_test
