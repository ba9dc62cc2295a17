// RawProductHost::read: the table sizes, the four kinds of group, the content store's forms and
// the dependent groups. Every table is a heap block of exactly its declared size.

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace table_reader_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::FakeHostServices;
using drav_test_product::HostTableBuilder;
using T = HostServicesTableV1;

// A non-null slot value: the reader never calls what it copies.
constexpr std::uint64_t kSlot = 0x5a5a0000;

// Sets a group's header and its first `set` of `count` function slots.
void group(HostTableBuilder& b, std::size_t offset, std::uint32_t version, std::uint32_t size,
           std::uint32_t count, std::uint32_t set) {
    // The header is written as given, even when it disagrees with count. A group that holds all
    // its slots needs 16 + 8 * count bytes, so two functions need 32 and nine need 88.
    b.set_group_header(offset, version, size);
    b.set_u64(offset + 8, 0xC0C0);  // context
    // Slots past `set` are written as null, and the others get distinct values, so a check can
    // tell which slot was copied: slot 5 must read back as kSlot + 5.
    for (std::uint32_t i = 0; i < count; ++i)
        b.set_u64(offset + 16 + 8 * i, i < set ? kSlot + i : 0);
}

// Reads a slot as a plain integer. The slots have different function types and the values in them
// are not real functions, so comparing bytes avoids a cast for each type. It assumes 8-byte
// pointers.
std::uint64_t slot_at(const T& table, std::size_t offset) {
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&table) + offset, sizeof value);
    return value;
}

// All nine functions in a header of 16 + 9 * 8 = 88 bytes. Cases that need a broken physics group
// call this first and then clear a slot.
void physics(HostTableBuilder& b) {
    group(b, offsetof(T, physics), 1, 88, 9, 9);
}
void documents(HostTableBuilder& b) {
    group(b, offsetof(T, documents), 1, 40, 3, 3);
}
// The header size picks the form: 56 covers five functions, 64 adds the range read as the sixth,
// and 80 adds the two commits. `set` is separate, so a case can fill a slot that its header does
// not cover.
void content_store(HostTableBuilder& b, std::uint32_t header, std::uint32_t set) {
    group(b, offsetof(T, content_store), 1, header, 8, set);
}

// One table to build and the verdict expected for it. `size` is the table's declared size, and
// `build` may write groups that lie past it to show that they are left out.
struct Case {
    const char* name;
    std::uint32_t size;
    std::function<void(HostTableBuilder&)> build;
    bool accepted;
    // Runs on the host's own copy of the table, and just for accepted cases; an empty function
    // means that acceptance is all the case tests.
    std::function<void(const T&)> check = nullptr;
};

// The sizes show three ranges. From 24 up to 1048 a table may end inside a group, which is then
// left out. Between 1048 and 1200 the accepted sizes are group ends: 1072, 1104, 1128, 1152 and
// 1176. From 1200 on a table may again end anywhere, so 1223 stands without the scene metrics.
const Case kCases[] = {
    {"size 23", 23, [](auto&) {}, false},
    {"size 0", 0, [](auto&) {}, false},
    {"size 24", 24, [](auto&) {}, true},
    {"size 30", 30, [](auto&) {}, true},
    {"version 2", 1200, [](auto& b) { b.edit().header.version = 2; }, false},
    {"size 47 leaves content out", 47, [](auto& b) { group(b, offsetof(T, content), 1, 24, 1, 1); },
     true, [](const T& t) { EXPECT_EQ(t.content.read_content, nullptr); }},
    {"size 48 reads content", 48, [](auto& b) { group(b, offsetof(T, content), 1, 24, 1, 1); },
     true, [](const T& t) { EXPECT_EQ(slot_at(t, offsetof(T, content.read_content)), kSlot); }},
    {"size 1048 without text measurement", 1048,
     [](auto& b) { group(b, offsetof(T, text_measurement), 1, 24, 1, 1); }, true,
     [](const T& t) {
         // Text measurement takes bytes 1048 to 1072, so this table ends exactly where it begins.
         EXPECT_EQ(t.text_measurement.measure_text, nullptr);
         // The copy keeps the size the table declared, not the size of the full struct.
         EXPECT_EQ(t.header.size, 1048u);
     }},
    {"size 1050", 1050, [](auto&) {}, false},
    {"size 1072 with text measurement, without clipboard", 1072,
     [](auto& b) {
         // Both groups are filled in, but the clipboard needs bytes 1072 to 1104 and so lies
         // wholly past the end of this table.
         group(b, offsetof(T, text_measurement), 1, 24, 1, 1);
         group(b, offsetof(T, clipboard), 1, 32, 2, 2);
     },
     true,
     [](const T& t) {
         // The group that ends exactly at the declared size is read in full.
         EXPECT_EQ(slot_at(t, offsetof(T, text_measurement.measure_text)), kSlot);
         EXPECT_EQ(t.clipboard.write_clipboard, nullptr);
     }},
    {"size 1073", 1073, [](auto&) {}, false},
    {"size 1080", 1080, [](auto&) {}, false},
    {"size 1103", 1103, [](auto&) {}, false},
    {"size 1104 with clipboard", 1104,
     [](auto& b) { group(b, offsetof(T, clipboard), 1, 32, 2, 2); }, true,
     [](const T& t) { EXPECT_EQ(slot_at(t, offsetof(T, clipboard.read_clipboard)), kSlot + 1); }},
    {"size 1128", 1128, [](auto&) {}, true},
    {"size 1152", 1152, [](auto&) {}, true},
    {"size 1176", 1176, [](auto&) {}, true},
    {"size 1177", 1177, [](auto&) {}, false},
    {"size 1199", 1199, [](auto&) {}, false},
    {"size 1200", 1200, [](auto&) {}, true},
    // The first table ended at 1200: a size past it that does not reach the end of the scene
    // metrics stands, without them.
    {"size 1200 leaves scene metrics out", 1200,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 1, 24, 1, 1); }, true,
     [](const T& t) { EXPECT_EQ(t.scene_metrics.read_metrics, nullptr); }},
    {"size 1223 leaves scene metrics out", 1223,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 1, 24, 1, 1); }, true,
     [](const T& t) { EXPECT_EQ(t.scene_metrics.read_metrics, nullptr); }},
    {"size 1224 reads scene metrics", 1224,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 1, 24, 1, 1); }, true,
     [](const T& t) {
         // The group starts at 1200 and needs 24 bytes, so 1224 is the first size that takes it
         // in; 1223 above is one byte short.
         EXPECT_EQ(slot_at(t, offsetof(T, scene_metrics.read_metrics)), kSlot);
         // The context has to be copied along with the function.
         EXPECT_EQ(slot_at(t, offsetof(T, scene_metrics.context)), 0xC0C0U);
     }},
    {"scene metrics {2, 24}", 1224,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 2, 24, 1, 1); }, false},
    {"scene metrics {1, 16}", 1224,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 1, 16, 1, 1); }, false},
    {"scene metrics {7, 3} without its function", 1224,
     [](auto& b) { group(b, offsetof(T, scene_metrics), 7, 3, 1, 0); }, true},
    {"size 1300 ignores the bytes past 1224", 1300,
     [](auto& b) {
         // Fills the 76 bytes after the last known group with non-zero values, so a reader that
         // insisted on zeros there would refuse the table.
         for (std::size_t i = 1224; i < 1300; ++i)
             b.set_tail_byte(i, 0xEE);
     },
     true},
    {"size 700 reads the groups it reaches", 700,
     [](auto& b) {
         // One group on each side of the end: the log lies within 700 bytes and the presentation
         // surface does not.
         group(b, offsetof(T, log), 1, 24, 1, 1);
         group(b, offsetof(T, presentation_surface), 1, 24, 1, 1);
     },
     true,
     [](const T& t) {
         EXPECT_EQ(slot_at(t, offsetof(T, log.write_log)), kSlot);
         // Leaving out a group that the size does not reach is no error, even though its bytes
         // were set up as valid.
         EXPECT_EQ(t.presentation_surface.read_surface, nullptr);
     }},
    // A group whose functions are all null is absent whatever its header says.
    {"all-null group with header {7, 3}", 1200,
     [](auto& b) {
         // Neither version 7 nor size 3 would pass for a group in use. The two groups follow
         // different rules once a function is set, but both skip the header check while all their
         // slots are null.
         group(b, offsetof(T, preferences), 7, 3, 2, 0);
         group(b, offsetof(T, physics), 7, 3, 9, 0);
     },
     true},
    {"preferences with only read and {1, 32}", 1200,
     [](auto& b) { group(b, offsetof(T, preferences), 1, 32, 2, 1); }, true},
    {"preferences with {1, 24}", 1200,
     [](auto& b) { group(b, offsetof(T, preferences), 1, 24, 2, 1); }, false},
    {"log with a larger header", 1200, [](auto& b) { group(b, offsetof(T, log), 1, 64, 1, 1); },
     true},
    {"input {2, 24} with its function", 1200,
     [](auto& b) { group(b, offsetof(T, input), 2, 24, 1, 1); }, false},
    {"input {2, 24} without its function", 1200,
     [](auto& b) { group(b, offsetof(T, input), 2, 24, 1, 0); }, true},
    {"input {1, 16}", 1200, [](auto& b) { group(b, offsetof(T, input), 1, 16, 1, 1); }, false},
    {"packet crypto with one function", 1200,
     [](auto& b) { group(b, offsetof(T, packet_crypto), 1, 88, 9, 1); }, true},
    {"packet crypto {1, 80}", 1200,
     [](auto& b) { group(b, offsetof(T, packet_crypto), 1, 80, 9, 9); }, false},
    {"datagram transport with two functions", 1200,
     [](auto& b) { group(b, offsetof(T, datagram_transport), 1, 64, 6, 2); }, true},
    {"gameplay recording with one function", 1200,
     [](auto& b) { group(b, offsetof(T, gameplay_recording), 1, 48, 4, 1); }, true},
    // All or nothing.
    {"physics whole", 1200, [](auto& b) { physics(b); }, true},
    {"physics without create world but with step", 1200,
     [](auto& b) {
         // Starts from a group that is accepted as it stands, so the one cleared slot is the sole
         // reason for the refusal. It clears the first slot; the next case clears the last.
         physics(b);
         b.set_u64(offsetof(T, physics.create_world), 0);
     },
     false},
    {"physics with the last function missing", 1200,
     [](auto& b) { group(b, offsetof(T, physics), 1, 88, 9, 8); }, false},
    {"community HTTP with four of five", 1200,
     [](auto& b) { group(b, offsetof(T, community_http), 1, 56, 5, 4); }, false},
    {"recovery whole", 1200, [](auto& b) { group(b, offsetof(T, recovery), 1, 48, 4, 4); }, true},
    {"clipboard with write only", 1200,
     [](auto& b) { group(b, offsetof(T, clipboard), 1, 32, 2, 1); }, false},
    {"clipboard with read only", 1200,
     [](auto& b) {
         // Writes the header with both slots null and then sets the second by hand, because
         // group() can fill slots only from the front.
         group(b, offsetof(T, clipboard), 1, 32, 2, 0);
         b.set_u64(offsetof(T, clipboard.read_clipboard), kSlot);
     },
     false},
    {"clipboard {1, 24}", 1200, [](auto& b) { group(b, offsetof(T, clipboard), 1, 24, 2, 2); },
     false},
    // Dependent groups.
    {"physics compounds without physics", 1200,
     [](auto& b) { group(b, offsetof(T, physics_compounds), 1, 24, 1, 1); }, false},
    {"physics compounds with physics", 1200,
     [](auto& b) {
         // The compounds group is the same as in the case before, which was refused; adding
         // physics is what makes it acceptable.
         physics(b);
         group(b, offsetof(T, physics_compounds), 1, 24, 1, 1);
     },
     true},
    {"body variants with prepare, physics absent", 1200,
     [](auto& b) { group(b, offsetof(T, physics_body_variants), 1, 32, 2, 2); }, false},
    {"body variants with physics", 1200,
     [](auto& b) {
         // Unlike the case above, both functions and the physics they depend on are present.
         physics(b);
         group(b, offsetof(T, physics_body_variants), 1, 32, 2, 2);
     },
     true},
    {"body variants with prepare only", 1200,
     [](auto& b) {
         // Physics is present here, so the refusal comes from the half-filled pair and not from
         // the dependency.
         physics(b);
         group(b, offsetof(T, physics_body_variants), 1, 32, 2, 1);
     },
     false},
    {"resource grants {1, 32} with its function", 1200,
     [](auto& b) { group(b, offsetof(T, resource_grants), 1, 32, 1, 1); }, false},
    {"resource grants {1, 32} without its function", 1200,
     [](auto& b) { group(b, offsetof(T, resource_grants), 1, 32, 1, 0); }, true},
    {"artifact bundle writer {1, 24}", 1200,
     [](auto& b) { group(b, offsetof(T, artifact_bundle_writer), 1, 24, 1, 1); }, true},
    {"content store writer {1, 25}", 1200,
     [](auto& b) { group(b, offsetof(T, content_store_writer), 1, 25, 1, 1); }, false},
    {"document read grant without the documents read function", 1200,
     [](auto& b) {
         // The documents header is valid but its three slots are null, so the group counts as
         // absent and the grant has nothing to depend on.
         group(b, offsetof(T, documents), 1, 40, 3, 0);
         group(b, offsetof(T, document_read_grant), 1, 24, 1, 1);
     },
     false},
    {"document read grant with documents", 1200,
     [](auto& b) {
         // Fills all three document functions, among them the read function that the grant needs.
         documents(b);
         group(b, offsetof(T, document_read_grant), 1, 24, 1, 1);
     },
     true},
    {"document read grant {1, 32} with documents", 1200,
     [](auto& b) {
         // The dependency is met, so the header is what fails: this group takes exactly 24 bytes,
         // while the log group above accepts a header of 64.
         documents(b);
         group(b, offsetof(T, document_read_grant), 1, 32, 1, 1);
     },
     false},
    {"document write grant without documents", 1200,
     [](auto& b) { group(b, offsetof(T, document_write_grant), 1, 24, 1, 1); }, false},
    {"recovery read grant without recovery", 1200,
     [](auto& b) { group(b, offsetof(T, recovery_read_grant), 1, 24, 1, 1); }, false},
    // The content store's forms.
    {"content store 56 with range null", 1200, [](auto& b) { content_store(b, 56, 5); }, true},
    {"content store 80 with start commit and no poll commit", 1200,
     [](auto& b) {
         // Five functions leave the range read and both commits null; setting one commit then
         // makes half a pair. The null range slot is not the reason, as form 56 stands without it.
         content_store(b, 80, 5);
         b.set_u64(offsetof(T, content_store.start_commit), kSlot);
     },
     false},
    {"content store 80 whole", 1200, [](auto& b) { content_store(b, 80, 8); }, true},
    {"content store 48", 1200, [](auto& b) { content_store(b, 48, 5); }, false},
    {"content store without open", 1200,
     [](auto& b) {
         // The first five functions are required in this form, so clearing one of them refuses the
         // whole table instead of making the group absent.
         content_store(b, 56, 5);
         b.set_u64(offsetof(T, content_store.open_stage), 0);
     },
     false},
    {"content store 56 does not read the range slot", 1200,
     [](auto& b) { content_store(b, 56, 6); }, true,
     [](const T& t) { EXPECT_EQ(t.content_store.read_store_range, nullptr); }},
    {"content store form 56 at table size 536", 536, [](auto& b) { content_store(b, 56, 5); }, true,
     [](const T& t) {
         // The fifth function ends exactly at byte 536, so this is the smallest table that holds
         // the store; the 535 case loses the whole group.
         EXPECT_EQ(slot_at(t, offsetof(T, content_store.discard_stage)), kSlot + 4);
         EXPECT_EQ(t.documents.read_document, nullptr);
     }},
    {"content store below 536 is absent", 535, [](auto& b) { content_store(b, 56, 5); }, true,
     [](const T& t) { EXPECT_EQ(t.content_store.open_stage, nullptr); }},
    {"content store form 64 at table size 544", 544, [](auto& b) { content_store(b, 64, 6); }, true,
     [](const T& t) {
         // The range slot takes bytes 536 to 544, so it is read at 544 and left out at 543, where
         // the five functions before it still stand.
         EXPECT_EQ(slot_at(t, offsetof(T, content_store.read_store_range)), kSlot + 5);
     }},
    {"content store form 64 at table size 543 keeps the range out", 543,
     [](auto& b) { content_store(b, 64, 6); }, true,
     [](const T& t) { EXPECT_EQ(t.content_store.read_store_range, nullptr); }},
    {"content store form 80 at table size 560", 560, [](auto& b) { content_store(b, 80, 8); }, true,
     [](const T& t) {
         // The commits take bytes 544 to 560, the last 16 of the 80-byte form.
         EXPECT_EQ(slot_at(t, offsetof(T, content_store.start_commit)), kSlot + 6);
         EXPECT_EQ(slot_at(t, offsetof(T, content_store.poll_commit)), kSlot + 7);
     }},
    {"content store form 80 at table size 559 keeps the commits out", 559,
     [](auto& b) { content_store(b, 80, 8); }, true,
     [](const T& t) {
         // The end of the table cuts off the commits but not the range slot, which ends at 544.
         EXPECT_EQ(slot_at(t, offsetof(T, content_store.read_store_range)), kSlot + 5);
         // This slot ends at 552 and would fit in 559 bytes, but its partner ends at 560; the two
         // commits are taken together or left out together.
         EXPECT_EQ(t.content_store.start_commit, nullptr);
         EXPECT_EQ(t.content_store.poll_commit, nullptr);
     }},
};

TEST(TableReader, Cases) {
    for (const auto& c : kCases) {
        // The declared size is fixed before build runs, so build can change what the table holds
        // but not where it ends.
        HostTableBuilder builder(c.size);
        c.build(builder);
        auto host = RawProductHost::read(builder.publish());
        // A wrong verdict ends the whole test here, so the cases after it do not run.
        ASSERT_EQ(host.has_value(), c.accepted) << c.name;
        if (!host) {
            // All refusals give the same status, so a case shows its reason by differing from an
            // accepted neighbour in one point.
            EXPECT_EQ(host.error(), kStatusUnsupported) << c.name;
            continue;
        }
        if (c.check) {
            // The checks do not know which case they belong to; the trace adds the name to their
            // failures.
            SCOPED_TRACE(c.name);
            c.check(host->table());
        }
    }
}

TEST(TableReader, ClockOnlyTableAnswersUnavailableEverywhere) {
    // Runs once with no group at all and once with just the clock; apart from the clock itself,
    // both rounds must give the same answers.
    for (bool with_clock : {false, true}) {
        // A new fake in each round, so the call counts start again from zero.
        FakeHostServices fake;
        HostTableBuilder builder = fake.table(24);  // only the clock lies within 24 bytes
        // Clearing the group makes the clock absent, which must not refuse the table.
        if (!with_clock) builder.edit().clock = {};
        auto host = RawProductHost::read(builder.publish());
        ASSERT_TRUE(host.has_value());
        // Frees the table before the host is used, so each call below must work from the host's
        // own copy.
        builder.free_table();
        // Taken before the call, so the comparison holds even if reading the fake clock moves it
        // on.
        const std::uint64_t first_reading = fake.clock.now;
        // A missing clock reads as 0; this call has no error to return.
        EXPECT_EQ(host->monotonic_nanoseconds(), with_clock ? first_reading : 0u);
        EXPECT_EQ(fake.clock.calls, with_clock ? 1 : 0);
        // Wall-clock time is a separate group, so it stays unavailable in the round that has the
        // monotonic clock.
        EXPECT_EQ(host->unix_seconds().error(), HostTimeError::unavailable());
        auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(16);
        EXPECT_EQ(host->read_content(2, out), false);
        EXPECT_EQ(host->read_resource({1}, std::nullopt, out), false);
        // The outer result is a success that holds an empty optional: a missing group is not
        // reported as an error here. read_input below answers in the same way.
        EXPECT_EQ(host->grant_resource({1}, std::nullopt).value(), std::nullopt);
        const auto category = HostLogCategory::try_new("test").value();
        const auto message = HostLogMessage::try_new("line").value();
        EXPECT_EQ(host->write_log({category, message, 1}).error(), HostLogError::unavailable());
        EXPECT_EQ(host->read_input().value(), std::nullopt);
        const auto key = PreferenceKey::try_new("key").value();
        // Preferences report a missing group as an ordinary outcome inside a successful result,
        // while the clipboard below returns it as an error.
        EXPECT_EQ(host->read_preference(key, out).value(), PreferenceRead::Unavailable);
        EXPECT_EQ(host->write_preference(key, PreferenceValue::try_new("v").value()).value(),
                  PreferenceWrite::Unavailable);
        EXPECT_EQ(host->write_clipboard("text").error(), HostClipboardError::Unavailable);
        EXPECT_EQ(host->read_clipboard().error(), HostClipboardError::Unavailable);
        // Filled in with text and non-zero sizes, so that the empty answer comes from the missing
        // group and not from an empty request.
        TextMeasurementRequest request;
        request.text = "abc";
        request.font_size = 16.0f;
        request.line_height = 20.0f;
        request.maximum_width = 100;
        EXPECT_EQ(host->measure_text(request), std::nullopt);
        EXPECT_EQ(host->read_presentation_surface(), std::nullopt);
        EXPECT_EQ(host->read_display_metrics(), std::nullopt);
        EXPECT_EQ(host->read_local_lighting_telemetry(), std::nullopt);
        EXPECT_FALSE(host->request_exit());
        EXPECT_EQ(host->graphics_settings(), std::nullopt);
        EXPECT_EQ(host->save_graphics_quality(GraphicsQuality::High),
                  GraphicsQualitySaveOutcome::Unavailable);
        EXPECT_EQ(host->gameplay_recording_snapshot(), GameplayRecordingSnapshot::unavailable());
        EXPECT_FALSE(
            host->start_gameplay_recording(GameplayRecordingRequest::pack(30, 30, 0, 0, 0)));
        EXPECT_FALSE(host->stop_gameplay_recording());
        EXPECT_FALSE(host->perform_gameplay_recording_action(1));
        // Nothing but the clock was called.
        EXPECT_EQ(fake.content.calls + fake.resources.calls + fake.grants.calls + fake.log.calls +
                      fake.input.calls + fake.preferences.read_calls +
                      fake.preferences.write_calls + fake.clipboard.read_calls +
                      fake.clipboard.write_calls + fake.exit.requests + fake.wall_clock.calls,
                  0);
    }
}

TEST(TableReader, PreferencesWithOnlyReadAnswerUnavailableForWrites) {
    FakeHostServices fake;
    HostTableBuilder builder = fake.table();
    // Clears one slot of an otherwise complete table. Preferences are not all or nothing, so the
    // host must still accept it and keep the read function.
    builder.edit().preferences.write_preference = nullptr;
    auto host = RawProductHost::read(builder.publish());
    ASSERT_TRUE(host.has_value());
    const auto key = PreferenceKey::try_new("camera.normal-view-v1").value();
    EXPECT_EQ(host->write_preference(key, PreferenceValue::try_new("chase").value()).value(),
              PreferenceWrite::Unavailable);
    // The write is answered from the null slot, without reaching the fake.
    EXPECT_EQ(fake.preferences.write_calls, 0);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(2047);
    // Missing, not Unavailable: the read function was called and found no such key, so the null
    // write slot does not disable reads.
    EXPECT_EQ(host->read_preference(key, out).value(), PreferenceRead::Missing);
    EXPECT_EQ(fake.preferences.read_calls, 1);
}

}  // namespace

}  // namespace table_reader_test
