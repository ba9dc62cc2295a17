// The value types of community HTTP, secrets, documents, artifact bundles and recovery.

#include "drav_host_api/artifact_bundles.h"
#include "drav_host_api/community_http.h"
#include "drav_host_api/documents.h"
#include "drav_host_api/recovery.h"
#include "drav_host_api/secrets.h"
#include "drav_test/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace service_values_test {

namespace {

using namespace drav_host_api;
using BundleKind = HostArtifactBundleError::Kind;

using drav_test::all_zero;
using drav_test::as_span;

// Dereferences the try_new result without checking it, so pass only text that satisfies the path
// rules; refused text would leave no value to dereference.
ArtifactBundlePath path(std::string_view text) {
    return *ArtifactBundlePath::try_new(text);
}

// Files with a request over them; the request refers to the files.
struct Request {
    std::vector<ArtifactBundleFile> files;
    // Builds a new request on each call with a fixed namespace and a filled digest, so the outcome
    // of validate() varies only with the files. The result must not outlive this object.
    // Request{many}.view().validate() is fine because the temporary lives to the end of the full
    // expression.
    ArtifactBundleRequest view() const {
        ArtifactBundleRequest request{files, *ArtifactBundleNamespace::try_new("ns"), {}};
        request.digest.fill(0x11);
        return request;
    }
};

const std::array<std::uint8_t, 4> kBytes{1, 2, 3, 4};

// Limits are tested in pairs, the largest accepted size and one byte more: 1024 and 1025 for the
// path, 512 and 513 for the token, 16384 and 16385 for the body.
TEST(CommunityHttpRequest, ValidityTable) {
    // The cases hold views and spans of these strings, not copies, so the strings are declared
    // before the table and must live until the loop has finished.
    const std::string body16k(16384, 'b');
    const std::string body_over(16385, 'b');
    // The slash counts towards the limit: 1 + 1023 = 1024 bytes.
    const std::string path1024 = "/" + std::string(1023, 'p');
    const std::string path1025 = "/" + std::string(1024, 'p');
    const std::string token512(512, 't');
    const std::string token513(513, 't');
    struct Case {
        const char* what;
        CommunityHttpRequest request;
        bool valid;
    };
    using M = CommunityHttpMethod;
    // A body is accepted only with Post here, and Post may also go without one. An empty token is
    // as valid as an absent one. The NUL cases pass an explicit length, since a view built from a
    // plain literal would stop at the NUL. Control bytes and DEL are refused, while the bytes
    // above 0x7f in "/caf\xc3\xa9" pass as UTF-8.
    const Case cases[] = {
        {"root path", {M::Get, "/", {}, std::nullopt}, true},
        {"no leading slash", {M::Get, "api", {}, std::nullopt}, false},
        {"empty path", {M::Get, "", {}, std::nullopt}, false},
        {"path of 1024", {M::Get, path1024, {}, std::nullopt}, true},
        {"path of 1025", {M::Get, path1025, {}, std::nullopt}, false},
        {"token of 512", {M::Get, "/", {}, token512}, true},
        {"token of 513", {M::Get, "/", {}, token513}, false},
        {"empty token", {M::Get, "/", {}, std::string_view()}, true},
        {"post of 16384", {M::Post, "/", as_span(body16k), std::nullopt}, true},
        {"post of 16385", {M::Post, "/", as_span(body_over), std::nullopt}, false},
        {"delete with a body", {M::Delete, "/", as_span(body16k), std::nullopt}, false},
        {"get with a body", {M::Get, "/", as_span("x"), std::nullopt}, false},
        {"post without a body", {M::Post, "/", {}, std::nullopt}, true},
        {"NUL in the path", {M::Get, std::string_view("/a\0b", 4), {}, std::nullopt}, false},
        {"CR LF in the path", {M::Get, "/a\r\nX: y", {}, std::nullopt}, false},
        {"tab in the path", {M::Get, "/a\tb", {}, std::nullopt}, false},
        {"DEL in the path", {M::Get, "/a\x7f", {}, std::nullopt}, false},
        {"CR LF in the token", {M::Get, "/", {}, "t\r\nX-Injected: 1"}, false},
        {"LF in the token", {M::Get, "/", {}, "t\n"}, false},
        {"tab in the token", {M::Get, "/", {}, "t\t"}, false},
        {"DEL in the token", {M::Get, "/", {}, "t\x7f"}, false},
        {"NUL in the token", {M::Get, "/", {}, std::string_view("t\0", 2)}, false},
        {"UTF-8 in the path", {M::Get, "/caf\xc3\xa9", {}, std::nullopt}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.request.is_valid(), c.valid) << c.what;
}

// Receiving takes two steps: the caller writes into receive_storage(), which spans the whole
// capacity, then commit_receive() sets how many of those bytes body() shows.
TEST(CommunityHttpResponseBuffer, ReceivingAndClearing) {
    CommunityHttpResponseBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 524288u);
    EXPECT_EQ(buffer.length(), 0u);
    // This span is written through again after the failed commit, so the test relies on the buffer
    // keeping the same allocation throughout.
    auto storage = buffer.receive_storage();
    EXPECT_EQ(storage.size(), 524288u);
    EXPECT_TRUE(all_zero(storage)) << "allocated zeroed";
    // Fills the full capacity with a non-zero byte, so the wipe checked below can't pass on
    // storage that was zero from the start.
    std::memset(storage.data(), 0x41, 524288);
    ASSERT_TRUE(buffer.commit_receive(524288).has_value());
    EXPECT_EQ(buffer.body().size(), 524288u);
    // One byte over the capacity. The failure doesn't keep the earlier good length of 524288; it
    // drops it to 0 along with the contents.
    EXPECT_FALSE(buffer.commit_receive(524289).has_value());
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_TRUE(all_zero(buffer.receive_storage())) << "the failed commit wiped the bytes";

    // Storage is all zero again by now, so these ten bytes are the only ones clear_sensitive() has
    // to remove.
    std::memset(storage.data(), 0x42, 10);
    ASSERT_TRUE(buffer.commit_receive(10).has_value());
    buffer.clear_sensitive();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_TRUE(all_zero(buffer.receive_storage()));
}

// After the exact, case-sensitive prefix "env:" comes an upper-case letter or underscore, then
// upper-case letters, digits or underscores. The length limit includes the prefix: 4 + 123 = 127
// bytes pass, and one more "A" makes 128 and fails.
TEST(HostSecretReference, NameRuleTable) {
    const std::string longest = "env:" + std::string(123, 'A');  // 127 bytes
    struct Case {
        std::string text;
        bool accepted;
    };
    // Each element names Case so that the loop can deduce an initializer list; bare braces would
    // not compile here.
    for (const Case& c :
         {Case{"env:_", true}, Case{"env:DRAV_NETWORK_JOIN_TICKET", true}, Case{"env:A1_B2", true},
          Case{longest, true}, Case{longest + "A", false}, Case{"env:", false},
          Case{"env:lower", false}, Case{"env:9A", false}, Case{"env:A-B", false},
          Case{"Env:A", false}, Case{"A", false}, Case{"env:A ", false}, Case{"", false}}) {
        const auto reference = HostSecretReference::try_new(c.text);
        EXPECT_EQ(reference.has_value(), c.accepted) << c.text;
        if (reference) {
            // The stored text keeps its "env:" prefix.
            EXPECT_EQ(reference->as_str(), c.text);
        }
    }
}

// The length is passed apart from the pointer, and both are checked. The accepted buffers hold
// nothing but zeros, so the contents play no part in acceptance.
TEST(HostSecret, FromBoxedBytesTakesOneTo4096) {
    const auto boxed = [](std::size_t length) {
        // Allocates at least one byte, so boxed(0) tests a zero length with real storage behind
        // it, apart from the null pointer case. The trailing parentheses zero the array.
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[length == 0 ? 1 : length]());
    };
    EXPECT_TRUE(HostSecret::from_boxed_bytes(boxed(4096), 4096).has_value());
    EXPECT_TRUE(HostSecret::from_boxed_bytes(boxed(1), 1).has_value());
    EXPECT_FALSE(HostSecret::from_boxed_bytes(boxed(4097), 4097).has_value());
    EXPECT_FALSE(HostSecret::from_boxed_bytes(boxed(0), 0).has_value());
    EXPECT_FALSE(HostSecret::from_boxed_bytes(nullptr, 5).has_value());

    auto bytes = boxed(3);
    bytes[0] = 'a';
    bytes[1] = 'b';
    bytes[2] = 'c';
    auto secret = HostSecret::from_boxed_bytes(std::move(bytes), 3);
    ASSERT_TRUE(secret.has_value());
    // Moving hands the bytes over: the source must report an empty span, so that two objects never
    // expose the same secret.
    HostSecret moved = std::move(*secret);
    EXPECT_TRUE(secret->bytes().empty()) << "moved from";
    EXPECT_EQ(std::string(moved.bytes().begin(), moved.bytes().end()), "abc");
    // retire() is called on an rvalue, but the object itself lives on to the end of the scope, so
    // it can still be asked for its bytes and must show none.
    std::move(moved).retire();
    EXPECT_TRUE(moved.bytes().empty());
    // With copying ruled out at compile time, no second HostSecret can keep the bytes after the
    // first has been retired.
    static_assert(!std::is_copy_constructible_v<HostSecret>);
    static_assert(!std::is_copy_assignable_v<HostSecret>);
}

TEST(ArtifactBundleValues, RelativePathsAndPublications) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Dots are judged by whole segment: "." and ".." are refused wherever they stand, while "..a"
    // is an ordinary name. Empty segments are refused too, which covers "a//b", a leading slash
    // and a trailing one.
    for (const Case& c :
         {Case{"dir/file", true}, Case{"file", true}, Case{".", false}, Case{"a/./b", false},
          Case{"a/../b", false}, Case{"a//b", false}, Case{"/a", false}, Case{"a/", false},
          Case{"a\\b", false}, Case{"a\nb", false}, Case{"a\x7f", false}, Case{"", false},
          Case{"..a", true}}) {
        EXPECT_EQ(valid_relative_path(c.text), c.valid) << c.text;
    }
    // "generated/ns/" is 13 bytes, so 227 more give 240, which passes, and 228 give 241, which is
    // refused as Capacity.
    EXPECT_TRUE(
        ArtifactBundlePublication::try_new("generated/ns/" + std::string(227, 'a')).has_value());
    EXPECT_EQ(
        ArtifactBundlePublication::try_new("generated/ns/" + std::string(228, 'a')).error().kind,
        BundleKind::Capacity);
    // A malformed path is told apart from an overlong one by its error kind.
    EXPECT_EQ(ArtifactBundlePublication::try_new("/generated").error().kind,
              BundleKind::InvalidArgument);
    EXPECT_FALSE(ArtifactBundleNamespace::try_new(std::string(33, 'n')).has_value());
    EXPECT_TRUE(ArtifactBundleNamespace::try_new(std::string(32, 'n')).has_value());
    EXPECT_FALSE(ArtifactBundlePath::try_new(std::string(161, 'p')).has_value());
    EXPECT_FALSE(ArtifactBundlePath::try_new("bad\xff").has_value());
}

TEST(ArtifactBundleValues, RequestValidationAnswersTheFirstFailure) {
    // Two files over this vector come to exactly 64 MiB, or 67108864 bytes; the one-byte third
    // file in the table below then passes that limit by one.
    std::vector<std::uint8_t> big(32 * 1024 * 1024, 1);
    struct Case {
        const char* what;
        std::vector<ArtifactBundleFile> files;
        BundleKind kind;
    };
    std::vector<ArtifactBundleFile> many;
    // The names f0 to f32 are all different, so the 33 files can fail only on their number and not
    // as equal paths.
    for (int i = 0; i < 33; ++i)
        many.push_back({kBytes, path("f" + std::to_string(i))});
    const Case cases[] = {
        {"no files", {}, BundleKind::Capacity},
        {"33 files", many, BundleKind::Capacity},
        {"an empty file", {{kBytes, path("a")}, {{}, path("b")}}, BundleKind::InvalidArgument},
        {"equal paths", {{kBytes, path("a")}, {kBytes, path("a")}}, BundleKind::InvalidArgument},
        {"64 MiB + 1",
         {{big, path("a")}, {big, path("b")}, {std::span(kBytes).first(1), path("c")}},
         BundleKind::Capacity},
        // The running total is checked per file, after that file's own checks.
        {"an empty file after too many bytes",
         {{big, path("a")}, {big, path("b")}, {{}, path("c")}},
         BundleKind::InvalidArgument},
    };
    for (const Case& c : cases) {
        const Request request{c.files};
        EXPECT_EQ(request.view().validate().error().kind, c.kind) << c.what;
    }
    // Drops f32 to leave 32 files. The table already holds its own copy of the 33, so this doesn't
    // alter that case.
    many.pop_back();
    EXPECT_TRUE(Request{many}.view().validate().has_value()) << "32 files";
    const Request exact{{{big, path("a")}, {big, path("b")}}};
    EXPECT_TRUE(exact.view().validate().has_value()) << "exactly 64 MiB";
}

// The key of 33 'K' breaks both rules and must answer Invalid, which proves the order of the
// checks; 33 'k' breaks only the length rule and answers TooLong. An empty key counts as Invalid.
TEST(RecoveryKeys, CharactersFirstThenLength) {
    struct Case {
        std::string text;
        std::optional<RecoveryKeyError> error;
    };
    for (const Case& c :
         {Case{"scene-1", std::nullopt}, Case{std::string(32, 'k'), std::nullopt},
          Case{std::string(33, 'k'), RecoveryKeyError::TooLong},
          Case{"", RecoveryKeyError::Invalid}, Case{"under_score", RecoveryKeyError::Invalid},
          Case{"Upper", RecoveryKeyError::Invalid},
          Case{std::string(33, 'K'), RecoveryKeyError::Invalid}}) {
        const auto made = RecoveryKey::try_new(c.text);
        if (c.error) {
            EXPECT_EQ(made.error(), *c.error) << c.text;
        } else {
            // Has to stop the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(made.has_value()) << c.text;
            EXPECT_EQ(made->as_str(), c.text);
        }
    }
}

TEST(DocumentValues, DialogRequestsAndPaths) {
    struct Case {
        const char* what;
        std::string title;
        std::optional<std::string> initial;
        bool valid;
    };
    // Sizes are in bytes. U+0085 is well-formed UTF-8 but still refused as a control character. An
    // absent initial name is fine, an empty one is not. The literal for the UTF-8 letters is split
    // because a hex escape takes in every hex digit that follows, so "\x96ff" would be read as one
    // escape.
    const Case cases[] = {
        {"a plain title", "Open arena", std::nullopt, true},
        {"128 bytes", std::string(128, 't'), std::nullopt, true},
        {"129 bytes", std::string(129, 't'), std::nullopt, false},
        {"empty", "", std::nullopt, false},
        {"a tab", "Open\tarena", std::nullopt, false},
        {"a C1 control", "Open\xc2\x85", std::nullopt, false},
        {"not UTF-8", "Open\xff", std::nullopt, false},
        {"UTF-8 letters",
         "\xc3\x96"
         "ffnen",
         std::nullopt, true},
        {"an initial name", "Save", "draft.arena.json", true},
        {"an empty initial name", "Save", "", false},
        {"an initial name of 4096", "Save", std::string(4096, 'n'), true},
        {"an initial name of 4097", "Save", std::string(4097, 'n'), false},
        {"a line feed in the initial name", "Save", "a\nb", false},
    };
    for (const Case& c : cases) {
        DocumentDialogRequest request;
        request.title = c.title;
        request.initial_name = c.initial;
        const auto valid = request.validate();
        EXPECT_EQ(valid.has_value(), c.valid) << c.what;
        if (!c.valid) {
            EXPECT_EQ(valid.error().kind, HostDocumentError::Kind::InvalidArgument) << c.what;
        }
    }
    // An empty path answers Capacity, just as one of 4097 bytes does, whereas an empty title above
    // answers InvalidArgument.
    EXPECT_EQ(DocumentPath::try_new("").error().kind, HostDocumentError::Kind::Capacity);
    EXPECT_EQ(DocumentPath::try_new(std::string(4097, 'p')).error().kind,
              HostDocumentError::Kind::Capacity);
    EXPECT_EQ(DocumentPath::try_new("/a")->as_str(), "/a");
}

}  // namespace

}  // namespace service_values_test
