// RawProductHost's DocumentStore over scripted host functions: the selected-path rule, requests
// refused before any call, answers that contradict the request, records released exactly once,
// and the writer's cancellation.

#include "drav_core/bounded_vec.h"
#include "drav_entry_abi/document_grants.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace document_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostDocumentError::Kind;

// The fakes are plain functions that receive a null context, so both their scripted answers and
// what they record live in one global Script. A test sets the answer fields before it calls the
// host and reads the recorded ones afterwards.
struct Script {
    std::vector<std::string> calls;
    std::string path;
    // Returned by select, the size call, the atomic write and both grant functions alike. A test
    // that scripts a refusal for one of them has to put it back to 0 before it expects another to
    // succeed.
    std::int32_t status = 0;
    // select
    std::uint32_t mode = 0;
    std::uint32_t kind = 0;
    std::string title;
    std::string initial;
    bool initial_null = false;
    std::string chosen;
    // Overrides only the length that fake_select reports, not the bytes it copies. That lets a
    // test claim 0 or 4097 bytes for the otherwise good path "/a".
    std::optional<std::uint32_t> chosen_length;
    // read: the size call and the read call
    std::uint64_t size = 0;
    // When unset, the read call reports the same size as the size call. Setting it scripts a
    // document that changed between the two calls.
    std::optional<std::uint64_t> second_size;
    std::int32_t second_status = 0;
    // writer and grants
    RawDocumentWriterV1 writer{};
    RawFileReadGrantV1 grant{};
    int released = 0;
    std::int32_t write_status = 0;
    std::string written;
    // Starts at -1 because a cancel test answers 0 or 1, so either value proves that writer_write
    // really asked.
    std::int32_t cancel_answer = -1;
};
Script g;
int g_context = 0;

// Copies no more than the capacity it was given, yet reports the full length of the chosen path or
// the scripted override. The wrapper therefore has to judge the reported length itself.
std::int32_t fake_select(void*, std::uint32_t mode, std::uint32_t kind, const char* title,
                         std::uint32_t title_length, const char* initial,
                         std::uint32_t initial_length, char* out, std::uint32_t capacity,
                         std::uint32_t* out_length) {
    g.calls.push_back("select");
    g.mode = mode;
    g.kind = kind;
    g.title.assign(title, title_length);
    // Kept apart from the text because g.initial holds on to the name of an earlier call when none
    // is passed this time.
    g.initial_null = initial == nullptr;
    if (initial != nullptr) g.initial.assign(initial, initial_length);
    std::memcpy(out, g.chosen.data(), std::min<std::size_t>(g.chosen.size(), capacity));
    *out_length = g.chosen_length.value_or(static_cast<std::uint32_t>(g.chosen.size()));
    return g.status;
}
std::int32_t fake_read(void*, const char* path, std::uint32_t length, std::uint8_t* buffer,
                       std::uint64_t capacity, std::uint64_t* out_size) {
    g.path.assign(path, length);
    // A null buffer marks the size call, which answers with g.status. The read call answers with
    // second_status, so a test can make either one fail alone.
    if (buffer == nullptr) {
        g.calls.push_back("size");
        *out_size = g.size;
        return g.status;
    }
    g.calls.push_back("read");
    // Fills the whole offered capacity, whatever size is reported afterwards, so the wrapper must
    // offer no more room than its buffer owns.
    std::memset(buffer, 'd', capacity);
    *out_size = g.second_size.value_or(g.size);
    return g.second_status;
}
std::int32_t fake_write_atomic(void*, const char* path, std::uint32_t length,
                               const std::uint8_t* bytes, std::uint64_t count) {
    g.calls.push_back("write");
    g.path.assign(path, length);
    g.written.assign(reinterpret_cast<const char*>(bytes), count);
    return g.status;
}
// The cancel function is called without a null check, also when the caller passed an empty cancel
// test as StatusesConvertByTheTable does. The wrapper must therefore hand over a callable function
// every time.
std::int32_t writer_write(void*, const std::uint8_t* bytes, std::uint64_t count,
                          void* cancel_context, HostCancelFnV1 cancel) {
    g.calls.push_back("writer");
    g.written.assign(reinterpret_cast<const char*>(bytes), count);
    g.cancel_answer = cancel(cancel_context);
    return g.write_status;
}
void writer_release(void* context) {
    EXPECT_EQ(context, &g_context);
    ++g.released;
}
// The record is written even when g.status is a refusal. IncompleteRecordsAreReleasedAndRefused
// depends on this to see a leftover record released.
std::int32_t fake_grant_write(void*, const char* path, std::uint32_t length,
                              RawDocumentWriterV1* writer) {
    g.calls.push_back("grant-write");
    g.path.assign(path, length);
    *writer = g.writer;
    return g.status;
}
// Fills the read slot so that the grant record counts as complete. The tests here check only how
// long the handle lives and do not read through it.
std::int32_t grant_read_fn(void*, std::uint8_t*, std::uint64_t, std::uint64_t* out_length, void*,
                           HostCancelFnV1) {
    *out_length = 0;
    return 0;
}
std::int32_t fake_grant_read(void*, const char* path, std::uint32_t length,
                             RawFileReadGrantV1* grant) {
    g.calls.push_back("grant-read");
    g.path.assign(path, length);
    *grant = g.grant;
    return g.status;
}

// Version 1, size 32 and three non-null pointers make a record the wrapper accepts. The refusal
// table below changes one of these at a time.
RawDocumentWriterV1 whole_writer() {
    return {1, 32, &g_context, &writer_write, &writer_release};
}
// Shares writer_release with the writer record, so g.released adds up releases of both kinds and a
// test must count on from the earlier value.
RawFileReadGrantV1 whole_grant() {
    return {1, 32, &g_context, &grant_read_fn, &writer_release};
}

// Clears the script first, so a test has to set its answers after this call. With present false
// the three document groups stay as the builder leaves them, which the host reads as absent.
RawProductHost host_with_groups(bool present = true) {
    g = Script{};
    HostTableBuilder builder;
    if (present) {
        auto& table = builder.edit();
        table.documents = {{1, 40}, nullptr, &fake_select, &fake_read, &fake_write_atomic};
        table.document_read_grant = {{1, 24}, nullptr, &fake_grant_read};
        table.document_write_grant = {{1, 24}, nullptr, &fake_grant_write};
    }
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

TEST(DocumentPaths, TheSelectedPathRule) {
    struct Case {
        std::string path;
        bool valid;
    };
    // Only a whole ".." segment is refused, so "/a/..b/c" passes and "/.." does not. U+0085 is
    // valid UTF-8 (C2 85) but a control character, while the bytes C3 A9 are an ordinary letter. A
    // drive needs one ASCII letter and then ":/", which rules out "C:x" and "1:/x".
    for (const Case& c :
         {Case{"/home/p/a.arena.json", true}, Case{"C:/maps/a.json", true}, Case{"c:/x", true},
          Case{"C:/", true}, Case{"C:", false}, Case{"C:x", false}, Case{"1:/x", false},
          Case{"relative/a", false}, Case{"", false}, Case{"/a/../b", false}, Case{"/..", false},
          Case{"/a/..b/c", true}, Case{"/a/./b", true}, Case{"/a\\b", false}, Case{"/a\tb", false},
          Case{"/a\x7f", false}, Case{"/caf\xc3\xa9", true}, Case{"/a\xc2\x85", false},
          Case{"/bad\xff", false}}) {
        EXPECT_EQ(host::documents::valid_selected_path(c.path), c.valid) << c.path;
    }
}

TEST(DocumentWrappers, GrantsTakeAbsolutePathsAndTurnBackslashesIntoSlashes) {
    auto host = host_with_groups();
    // Turning backslashes into slashes does not let a bad path through: "C:\maps\..\a.json"
    // becomes "C:/maps/../a.json", which still has a ".." segment, and "relative\a.json" stays
    // relative.
    for (const char* bad : {"relative\\a.json", "C:\\maps\\..\\a.json", "/a/../b", ""}) {
        EXPECT_EQ(host.grant_document_write(bad).error().kind, Kind::InvalidArgument) << bad;
        EXPECT_EQ(host.grant_document_read(bad).error().kind, Kind::InvalidArgument) << bad;
    }
    EXPECT_TRUE(g.calls.empty());

    g.writer = whole_writer();
    auto granted = host.grant_document_write("C:\\maps\\a.arena.json");
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(g.path, "C:/maps/a.arena.json");
    EXPECT_EQ(granted->path.as_str(), "C:/maps/a.arena.json");
    EXPECT_EQ(g.released, 0);
    granted->writer.reset();
    EXPECT_EQ(g.released, 1) << "released once, when the writer goes";

    g.grant = whole_grant();
    auto grant = host.grant_document_read("\\home\\p\\b.ship.json");
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(g.path, "/home/p/b.ship.json");
    auto copy = *grant;
    // The count stays at 1, which is the writer's release from above, because copy still holds the
    // same reader.
    grant = std::unexpected(HostDocumentError{});
    EXPECT_EQ(g.released, 1);
    copy = ResourceReadGrant::adopt(nullptr);
    EXPECT_EQ(g.released, 2) << "the read grant goes with its last holder";
}

TEST(DocumentWrappers, IncompleteRecordsAreReleasedAndRefused) {
    auto host = host_with_groups();
    struct Case {
        const char* what;
        RawDocumentWriterV1 writer;
        int released;
    };
    // A record can be given back only when it has both a context and a release function. The last
    // two rows lack one of them, so they expect no release although the record is refused like the
    // others.
    const Case cases[] = {
        {"version 2", {2, 32, &g_context, &writer_write, &writer_release}, 1},
        {"size 24", {1, 24, &g_context, &writer_write, &writer_release}, 1},
        {"no write", {1, 32, &g_context, nullptr, &writer_release}, 1},
        {"no context", {1, 32, nullptr, &writer_write, &writer_release}, 0},
        {"no release", {1, 32, &g_context, &writer_write, nullptr}, 0},
    };
    for (const Case& c : cases) {
        g.writer = c.writer;
        g.released = 0;
        EXPECT_EQ(host.grant_document_write("/a").error().kind, Kind::InvalidHostResponse)
            << c.what;
        EXPECT_EQ(g.released, c.released) << c.what;
    }
    // A refusal that left a record behind releases it too.
    g.writer = whole_writer();
    g.released = 0;
    // The writer record is whole here, so the refusal comes from the status alone, and the error
    // keeps the host's number -4 beside its kind.
    g.status = -4;
    EXPECT_EQ(host.grant_document_write("/a").error(), (HostDocumentError{Kind::Io, -4}));
    EXPECT_EQ(g.released, 1);
    g.grant = whole_grant();
    g.grant.version = 3;
    // Back to 0, so that version 3 is the only reason for the refusal. The count then goes from 1
    // to 2, since the grant uses the same release function.
    g.status = 0;
    EXPECT_EQ(host.grant_document_read("/a").error().kind, Kind::InvalidHostResponse);
    EXPECT_EQ(g.released, 2);
}

TEST(DocumentWrappers, StatusesConvertByTheTable) {
    auto host = host_with_groups();
    const auto path = DocumentPath::try_new("/a");
    const std::array<std::uint8_t, 2> bytes{1, 2};
    struct Case {
        std::int32_t status;
        HostDocumentError error;
    };
    // Both write paths must give the same error for the same status. Numbers without a meaning of
    // their own, such as -9 and 2, become HostRejected, and the original number is kept in every
    // case.
    for (const Case& c : {Case{1, {Kind::Cancelled, 1}}, Case{-1, {Kind::Unavailable, -1}},
                          Case{-2, {Kind::InvalidArgument, -2}}, Case{-3, {Kind::Capacity, -3}},
                          Case{-4, {Kind::Io, -4}}, Case{-9, {Kind::HostRejected, -9}},
                          Case{2, {Kind::HostRejected, 2}}}) {
        g.status = c.status;
        EXPECT_EQ(host.write_document_atomic(*path, bytes).error(), c.error) << c.status;
        g.writer = whole_writer();
        g.write_status = c.status;
        host::documents::writer::NativeWriter writer(g.writer);
        EXPECT_EQ(writer.write_atomic(bytes, {}).error(), c.error) << c.status;
    }
    g.status = 0;
    EXPECT_TRUE(host.write_document_atomic(*path, bytes).has_value());
    EXPECT_EQ(g.written, std::string("\x01\x02"));
}

TEST(DocumentWrappers, TheWriterAsksTheCallersCancelTest) {
    // This test builds the writer straight from a record and makes no host, so it has to clear the
    // script itself.
    g = Script{};
    host::documents::writer::NativeWriter writer(whole_writer());
    struct Flag {
        bool value;
        static bool query(void* context) noexcept { return static_cast<Flag*>(context)->value; }
    };
    Flag yes{true};
    Flag no{false};
    const std::array<std::uint8_t, 3> bytes{7, 8, 9};
    // The fake does not turn the cancel answer into a status, so the test scripts both.
    // cancel_answer shows that the caller's test was reached with its own context, and
    // write_status shows how the result is converted.
    g.write_status = 1;
    EXPECT_EQ(writer.write_atomic(bytes, {&Flag::query, &yes}).error().kind, Kind::Cancelled);
    EXPECT_EQ(g.cancel_answer, 1);
    g.write_status = 0;
    EXPECT_TRUE(writer.write_atomic(bytes, {&Flag::query, &no}).has_value());
    EXPECT_EQ(g.cancel_answer, 0);
    EXPECT_EQ(g.written, std::string("\x07\x08\x09"));
}

TEST(DocumentWrappers, SelectValidatesThenTrustsOnlyAGoodPath) {
    auto host = host_with_groups();
    DocumentDialogRequest request;
    request.title = "";
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidArgument);
    // One byte over the limit; the 128-byte title further down is accepted. An initial name that
    // is present but empty is refused too, whereas leaving it out is allowed.
    request.title = std::string(129, 't');
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidArgument);
    request.title = "Open\ttab";
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidArgument);
    request.title = "Open";
    request.initial_name = "";
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidArgument);
    EXPECT_TRUE(g.calls.empty());

    request.title = std::string(128, 't');
    request.initial_name = "draft.arena.json";
    request.kind = DocumentKind::Celestial;
    request.mode = DocumentDialogMode::Save;
    // For the dialog, status 1 means that it was dismissed. That is a success holding no path,
    // unlike the write functions, where 1 becomes a Cancelled error.
    g.status = 1;
    const auto dismissed = host.select_document(request);
    ASSERT_TRUE(dismissed.has_value());
    EXPECT_FALSE(dismissed->has_value());
    EXPECT_EQ(g.mode, 2u);
    EXPECT_EQ(g.kind, 4u);
    EXPECT_EQ(g.initial, "draft.arena.json");

    request.initial_name.reset();
    g.status = 0;
    g.chosen = "/home/p/chosen.arena.json";
    const auto chosen = host.select_document(request);
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    EXPECT_EQ((*chosen)->as_str(), "/home/p/chosen.arena.json");
    EXPECT_TRUE(g.initial_null);

    // A host answer is not repaired: the backslash path that grant_document_write would convert is
    // refused here as InvalidHostResponse.
    for (const std::string& bad : {std::string("C:\\maps\\a.json"), std::string("/a\nb"),
                                   std::string("relative"), std::string("/bad\xff")}) {
        g.chosen = bad;
        EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidHostResponse) << bad;
    }
    // The text "/a" is a good path, so only the reported lengths 0 and 4097 can cause the two
    // refusals.
    g.chosen = "/a";
    g.chosen_length = 0;
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidHostResponse);
    g.chosen_length = 4097;
    EXPECT_EQ(host.select_document(request).error().kind, Kind::InvalidHostResponse);
}

TEST(DocumentWrappers, ReadsAskTheSizeThenReadIntoTheBuffer) {
    auto host = host_with_groups();
    const auto path = DocumentPath::try_new("/doc");
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(10);
    // A stale byte. The final size of 10 in a buffer of capacity 10 shows that a read replaces the
    // old content and does not append to it.
    ASSERT_TRUE(buffer.push(1).has_value());

    g.size = 10;
    ASSERT_TRUE(host.read_document(*path, buffer).has_value());
    EXPECT_EQ(buffer.size(), 10u);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"size", "read"}));

    g = Script{};
    // One byte more than the capacity. The size call alone settles it, so no read call follows and
    // the stale bytes are cleared.
    g.size = 11;
    EXPECT_EQ(host.read_document(*path, buffer).error().kind, Kind::Capacity);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(g.calls, std::vector<std::string>{"size"});

    g.size = 5;
    // A smaller second size is refused as well, although 4 bytes would fit: the two calls have to
    // agree on the size of a document.
    g.second_size = 4;
    EXPECT_EQ(host.read_document(*path, buffer).error().kind, Kind::InvalidHostResponse);
    EXPECT_TRUE(buffer.empty());
    g.second_size.reset();
    g.second_status = -4;
    EXPECT_EQ(host.read_document(*path, buffer).error(), (HostDocumentError{Kind::Io, -4}));
    EXPECT_TRUE(buffer.empty());
    // The size call now fails first, so its status 1 decides the error and the -4 scripted for the
    // read call is not reached.
    g.status = 1;
    EXPECT_EQ(host.read_document(*path, buffer).error().kind, Kind::Cancelled);
}

TEST(DocumentWrappers, AbsentGroupsAreUnavailable) {
    auto host = host_with_groups(false);
    EXPECT_EQ(host.grant_document_write("/a").error().kind, Kind::Unavailable);
    EXPECT_EQ(host.grant_document_read("/a").error().kind, Kind::Unavailable);
    DocumentDialogRequest request;
    request.title = "Open";
    EXPECT_EQ(host.select_document(request).error().kind, Kind::Unavailable);
    const auto path = DocumentPath::try_new("/a");
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(4);
    // Gives the buffer something to lose, so the check below shows that a missing group clears the
    // output as a failed read does.
    ASSERT_TRUE(buffer.push(1).has_value());
    EXPECT_EQ(host.read_document(*path, buffer).error().kind, Kind::Unavailable);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(host.write_document_atomic(*path, {}).error().kind, Kind::Unavailable);
    // A path that breaks the rule is refused first, whatever the table.
    EXPECT_EQ(host.grant_document_write("relative").error().kind, Kind::InvalidArgument);
}

}  // namespace

}  // namespace document_wrappers_test
