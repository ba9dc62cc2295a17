// The render resources lifetime trace. The switch is read once per process, so every case runs
// in a child forked from a parent that never traced; this binary holds nothing else.
#include "model/model_data.h"
#include "renderer/renderresources.h"

#include <drav_test/child_process.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace drav_native {
namespace {

// Runs `body` in a child with the trace switch set to `value`; answers standard output.
std::string traced(const char* value, void (*body)()) {
    // The environment change happens inside the child, so neither the parent nor later cases see
    // it. It must come before `body`, because the first trace call fixes the switch.
    const drav_test::ChildOutput child = drav_test::run_in_child([&] {
        // Null removes the variable, which is a different case from setting it to an empty string.
        if (value == nullptr) {
            unsetenv("DRAV_RENDER_RESOURCE_TRACE");
        } else {
            setenv("DRAV_RENDER_RESOURCE_TRACE", value, 1);
        }
        body();
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    return child.out;
}

void create_and_release() {
    auto* data = new ModelData{};
    initializeModelData(data);
    // The resources take over `data`, so it is not freed here. The single release drops the last
    // reference and produces the retire event.
    RenderResources* r = createRenderResourcesFromData(nullptr, "models/a b.glb", data);
    release_render_resources_reference(nullptr, r);
}

TEST(RenderResourceTrace, OnlyExactlyOneTraces) {
    // "10" and "01" show that the whole text must match, not just a prefix or the numeric value.
    for (const char* off : {static_cast<const char*>(nullptr), "true", "10", "", "01"})
        EXPECT_EQ(traced(off, &create_and_release), "") << (off == nullptr ? "unset" : off);
    EXPECT_EQ(traced("1", &create_and_release),
              "[render-resource-trace] sequence=1 event=create key=models/a b.glb\n"
              "[render-resource-trace] sequence=2 event=retire key=models/a b.glb\n");
}

TEST(RenderResourceTrace, RejectedEventsStopTracing) {
    // A line feed in a key would split the record in two. The rejected event still uses up
    // sequence number 2, and the valid "b" after it prints nothing.
    EXPECT_EQ(traced("1",
                     [] {
                         traceRenderResourceLifetime("create", "a");
                         traceRenderResourceLifetime("create", "line\nfeed");
                         traceRenderResourceLifetime("create", "b");
                     }),
              "[render-resource-trace] sequence=1 event=create key=a\n"
              "[render-resource-trace] rejected sequence=2\n");
    // The length limit lies between these two keys: 1023 characters pass and 1024 are rejected.
    EXPECT_EQ(traced("1",
                     [] {
                         traceRenderResourceLifetime("create", std::string(1023, 'k').c_str());
                         traceRenderResourceLifetime("retire", std::string(1024, 'k').c_str());
                         traceRenderResourceLifetime("create", "b");
                     }),
              "[render-resource-trace] sequence=1 event=create key=" + std::string(1023, 'k') +
                  "\n[render-resource-trace] rejected sequence=2\n");
    // 4096 events are written, the 4097th is rejected, and the remaining three calls are silent,
    // so the rejection is the last line.
    const std::string many = traced("1", [] {
        for (int i = 0; i < 4100; ++i)
            traceRenderResourceLifetime("create", "k");
    });
    EXPECT_NE(many.find("[render-resource-trace] sequence=4096 event=create key=k\n"),
              std::string::npos);
    EXPECT_TRUE(
        many.ends_with("[render-resource-trace] sequence=4096 event=create key=k\n"
                       "[render-resource-trace] rejected sequence=4097\n"));
}

}  // namespace
}  // namespace drav_native
