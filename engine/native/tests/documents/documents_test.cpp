// Documents: the select checks (every valid request is dismissed here), the path rule, whole
// reads, atomic writes with their temporary files, the grants, and the product over the real
// host functions.

#include "drav_native/documents/documents.h"
#include "drav_core/bounded_vec.h"
#include "drav_host_api/resource_grants.h"
#include "drav_native/runtime/host_services_table.h"
#include "host_test_support.h"
#include "services_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace documents_test {

namespace {

using drav_entry_abi::RawDocumentWriterV1;
using drav_entry_abi::RawFileReadGrantV1;
using drav_native_test::HostRecord;
using drav_services_test::CancelAt;

std::int32_t select(void* host, std::uint32_t mode, std::uint32_t kind, const std::string& title,
                    const std::string& initial = "", std::uint32_t* out_length = nullptr) {
    std::array<char, 4096> out{};
    std::uint32_t length = 99;
    const std::int32_t code = dravProductApplicationHostSelectDocumentV1(
        host, mode, kind, title.data(), static_cast<std::uint32_t>(title.size()),
        initial.empty() ? nullptr : initial.data(), static_cast<std::uint32_t>(initial.size()),
        out.data(), static_cast<std::uint32_t>(out.size()), &length);
    if (out_length != nullptr) *out_length = length;
    return code;
}

std::int32_t write(void* host, const std::string& path, const std::string& bytes) {
    return dravProductApplicationHostWriteDocumentAtomicV1(
        host, path.data(), static_cast<std::uint32_t>(path.size()),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct ReadResult {
    std::int32_t code = -99;
    std::uint64_t size = 0;
    std::string bytes;
};

ReadResult read(void* host, const std::string& path, std::optional<std::uint64_t> capacity) {
    ReadResult out;
    std::vector<std::uint8_t> buffer(capacity.value_or(0));
    out.code = dravProductApplicationHostReadDocumentV1(
        host, path.data(), static_cast<std::uint32_t>(path.size()),
        capacity ? buffer.data() : nullptr, capacity.value_or(0), &out.size);
    if (out.code == 0 && capacity)
        out.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out.size));
    return out;
}

// Names in `folder` that hold ".drav-tmp.".
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".drav-tmp.") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// A filter whose suffix is whatever the test puts here.
std::string g_suffix;
std::int32_t custom_filter(void*, std::uint32_t, char* label, std::uint32_t, char* suffix,
                           std::uint32_t) {
    std::strcpy(label, "Custom");
    std::strcpy(suffix, g_suffix.c_str());
    return 1;
}

class Documents : public ::testing::Test {
  protected:
    void* host() { return host_.get(); }
    std::string path(const std::string& name) const { return folder_.file(name).string(); }

    HostRecord host_;
    drav_test::TempDir folder_;
};

TEST_F(Documents, TheFilterDescribesFourKinds) {
    struct Case {
        std::uint32_t kind;
        const char* label;
        const char* suffix;
    };
    for (const Case& c :
         {Case{1, "Dravmark Arena", "arena.json"}, Case{2, "Dravmark Ship", "ship.json"},
          Case{3, "Dravmark Structure", "structure.json"},
          Case{4, "Dravmark Celestial", "celestial.json"}}) {
        std::array<char, 128> label{};
        std::array<char, 64> suffix{};
        ASSERT_EQ(dravDocumentFilter(nullptr, c.kind, label.data(), 128, suffix.data(), 64), 1);
        EXPECT_STREQ(label.data(), c.label);
        EXPECT_STREQ(suffix.data(), c.suffix);
        // The terminator must fit too.
        EXPECT_EQ(
            dravDocumentFilter(nullptr, c.kind, label.data(),
                               static_cast<std::uint32_t>(std::strlen(c.label)), suffix.data(), 64),
            0);
        EXPECT_EQ(dravDocumentFilter(nullptr, c.kind, label.data(), 128, nullptr, 64), 0);
    }
    std::array<char, 128> label{};
    std::array<char, 64> suffix{};
    EXPECT_EQ(dravDocumentFilter(nullptr, 0, label.data(), 128, suffix.data(), 64), 0);
    EXPECT_EQ(dravDocumentFilter(nullptr, 5, label.data(), 128, suffix.data(), 64), 0);
}

TEST_F(Documents, SelectRunsEveryCheckAndIsDismissed) {
    std::uint32_t length = 99;
    EXPECT_EQ(select(host(), 1, 5, "Open"), 1) << "without a filter any kind has \"Documents\"";
    host_->bindings.document_filter = &dravDocumentFilter;
    EXPECT_EQ(select(host(), 1, 1, "Open arena", "", &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(select(host(), 2, 4, "Save", "/home/p/x.celestial.json", &length), 1);
    EXPECT_EQ(length, 0u);

    struct Case {
        const char* what;
        std::uint32_t mode;
        std::uint32_t kind;
        std::string title;
        std::string initial;
    };
    const Case cases[] = {
        {"kind 5 with the filter", 1, 5, "Open", ""},
        {"kind 0", 1, 0, "Open", ""},
        {"title of 129", 1, 1, std::string(129, 't'), ""},
        {"empty title", 1, 1, "", ""},
        {"tab in the title", 1, 1, "Op\ten", ""},
        {"DEL in the title", 1, 1,
         "Op\x7f"
         "en",
         ""},
        {"initial name of 4097", 1, 1, "Open", std::string(4097, 'n')},
        {"line feed in the initial name", 1, 1, "Open", "a\nb"},
        {"mode 0", 0, 1, "Open", ""},
        {"mode 3", 3, 1, "Open", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select(host(), c.mode, c.kind, c.title, c.initial), -2) << c.what;
    EXPECT_EQ(select(host(), 1, 1, std::string(128, 't')), 1);
    EXPECT_EQ(select(nullptr, 1, 1, "Open"), -2);

    std::array<char, 16> out{};
    const std::string title = "Open";
    EXPECT_EQ(dravProductApplicationHostSelectDocumentV1(host(), 1, 1, title.data(), 4, nullptr, 0,
                                                         out.data(), 0, &length),
              -2)
        << "capacity 0";
    EXPECT_EQ(dravProductApplicationHostSelectDocumentV1(host(), 1, 1, title.data(), 4, nullptr, 0,
                                                         out.data(), 16, nullptr),
              -2);
}

TEST_F(Documents, ASuffixThatCouldEscapeAPatternIsRefused) {
    host_->bindings.document_filter = &custom_filter;
    for (const char* suffix : {"a:b", "a?b", "a*b", "a/b", "a\\b", "a;b", "a\rb", "a\nb"}) {
        g_suffix = suffix;
        EXPECT_EQ(select(host(), 1, 1, "Open"), -2) << suffix;
    }
    g_suffix = "plain.json";
    EXPECT_EQ(select(host(), 1, 1, "Open"), 1);
}

TEST_F(Documents, ThePathRuleIsAppliedToEveryPath) {
    ASSERT_EQ(write(host(), path("doc.json"), "0123456789"), 0);
    for (const std::string& bad :
         {std::string("relative/doc.json"), std::string("C:/x"), path("sub") + "/../doc.json",
          std::string(""), path("d\toc.json"), "/" + std::string(4096, 'p')}) {
        EXPECT_EQ(write(host(), bad, "x"), -2) << bad;
        EXPECT_EQ(read(host(), bad, std::nullopt).code, -2) << bad;
        RawFileReadGrantV1 grant{};
        EXPECT_EQ(dravProductApplicationHostGrantDocumentReadV1(
                      host(), bad.data(), static_cast<std::uint32_t>(bad.size()), &grant),
                  -2);
        RawDocumentWriterV1 writer{};
        EXPECT_EQ(dravProductApplicationHostGrantDocumentWriteV1(
                      host(), bad.data(), static_cast<std::uint32_t>(bad.size()), &writer),
                  -2);
        EXPECT_EQ(writer.context, nullptr);
    }
    // Backslashes are slashes.
    std::string backslashed = path("doc.json");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(read(host(), backslashed, 64).bytes, "0123456789");
    EXPECT_EQ(write(host(), path("sub-dir..ok.json"), "dots inside a name"), 0);
    EXPECT_EQ(write(host(), folder_.path().string() + "/./doc.json", "x"), 0)
        << "\".\" segments are allowed";
    EXPECT_EQ(drav_test::read_file(folder_.file("doc.json")), "x");
    EXPECT_EQ(write(nullptr, path("doc.json"), "x"), -2);
}

TEST_F(Documents, ReadsAnswerTheSizeOrTheWholeDocument) {
    ASSERT_EQ(write(host(), path("ten"), "0123456789"), 0);
    const ReadResult size = read(host(), path("ten"), std::nullopt);
    EXPECT_EQ(size.code, 0);
    EXPECT_EQ(size.size, 10u);
    const ReadResult small = read(host(), path("ten"), 9);
    EXPECT_EQ(small.code, -3);
    EXPECT_EQ(small.size, 10u);
    EXPECT_EQ(read(host(), path("ten"), 10).bytes, "0123456789");
    EXPECT_EQ(read(host(), path("missing"), 10).code, -4);
    EXPECT_EQ(read(host(), folder_.path().string(), 10).code, -4) << "a folder";
}

TEST_F(Documents, AWriteIntoAMissingFolderLeavesNothing) {
    EXPECT_EQ(write(host(), path("missing/doc.json"), "bytes"), -4);
    EXPECT_TRUE(temporaries(folder_.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.file("missing")));
}

TEST_F(Documents, AnAtomicWriteReplacesTheTargetWhole) {
    ASSERT_EQ(write(host(), path("doc"), "old"), 0);
    const std::string big(200000, 'n');
    ASSERT_EQ(write(host(), path("doc"), big), 0);
    EXPECT_EQ(drav_test::read_file(folder_.file("doc")), big);
    EXPECT_TRUE(temporaries(folder_.path()).empty());
    ASSERT_EQ(write(host(), path("empty"), ""), 0);
    EXPECT_EQ(drav_test::read_file(folder_.file("empty")), "");
}

TEST_F(Documents, ACancelledWriteLeavesTheTargetAndNoTemporaryFile) {
    ASSERT_EQ(write(host(), path("doc"), "original"), 0);
    const std::string big(3 * 65536, 'c');
    // Asked before the temporary file, before each of the three pieces and before the move.
    for (int at = 1; at <= 5; ++at) {
        CancelAt cancel{at};
        const std::string target = path("doc");
        EXPECT_EQ(
            writeSelectedPath(target.c_str(), reinterpret_cast<const std::uint8_t*>(big.data()),
                              big.size(), &cancel, &CancelAt::ask),
            1)
            << at;
        EXPECT_EQ(drav_test::read_file(folder_.file("doc")), "original") << at;
        EXPECT_TRUE(temporaries(folder_.path()).empty()) << at;
    }
    CancelAt never{100};
    const std::string target = path("doc");
    EXPECT_EQ(writeSelectedPath(target.c_str(), reinterpret_cast<const std::uint8_t*>(big.data()),
                                big.size(), &never, &CancelAt::ask),
              0);
    EXPECT_EQ(never.asked, 5);
    EXPECT_EQ(drav_test::read_file(folder_.file("doc")), big);
}

TEST_F(Documents, TheTemporaryNameIsNewAndNeverFollowed) {
    // Whatever holds the next temporary name makes the write fail and stays untouched.
    const std::uint32_t next = temporarySequence.load() + 1;
    const std::string taken =
        path("doc") + ".drav-tmp." + std::to_string(::getpid()) + "." + std::to_string(next);
    const auto outside = folder_.write("outside", "outside");
    std::filesystem::create_symlink(outside, taken);
    EXPECT_EQ(write(host(), path("doc"), "new"), -4);
    EXPECT_EQ(drav_test::read_file(outside), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink(taken));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("doc")));
    // The next write takes the next number.
    EXPECT_EQ(write(host(), path("doc"), "new"), 0);
    EXPECT_EQ(temporarySequence.load(), next + 1);
}

TEST_F(Documents, GrantsReadAndWriteTheirPath) {
    RawDocumentWriterV1 writer{};
    const std::string target = path("granted.ship.json");
    ASSERT_EQ(dravProductApplicationHostGrantDocumentWriteV1(
                  host(), target.data(), static_cast<std::uint32_t>(target.size()), &writer),
              0);
    EXPECT_EQ(writer.version, 1u);
    EXPECT_EQ(writer.size, 32u);
    EXPECT_EQ(writer.write, &writeOwnedDocument);
    EXPECT_EQ(writer.release, &destroyDocumentWriter);
    const std::string bytes = "{\"ship\":1}";
    EXPECT_EQ(writer.write(writer.context, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size(), nullptr, nullptr),
              0);
    writer.release(writer.context);
    EXPECT_EQ(drav_test::read_file(target), bytes);

    RawFileReadGrantV1 grant{};
    ASSERT_EQ(dravProductApplicationHostGrantDocumentReadV1(
                  host(), target.data(), static_cast<std::uint32_t>(target.size()), &grant),
              0);
    std::array<std::uint8_t, 64> buffer{};
    std::uint64_t length = 0;
    EXPECT_EQ(grant.read(grant.context, buffer.data(), buffer.size(), &length, nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)),
              bytes);
    grant.destroy(grant.context);

    EXPECT_EQ(dravProductApplicationHostGrantDocumentReadV1(host(), target.data(), 3, nullptr), -2);
    EXPECT_EQ(dravProductApplicationHostGrantDocumentWriteV1(host(), target.data(), 3, nullptr),
              -2);
}

TEST(DocumentsProduct, WriterAndReadGrantReachTheFileThroughTheProduct) {
    HostRecord host;
    drav_entry_abi::HostServicesTableV1 table{};
    drav_native::build_host_services_table(*host.get(), drav_entry_abi::kCapabilityDocuments,
                                           table);
    auto product = drav_entry_abi::RawProductHost::read(&table);
    ASSERT_TRUE(product.has_value());
    drav_test::TempDir folder;
    std::string raw = folder.file("saved.arena.json").string();
    std::replace(raw.begin(), raw.end(), '/', '\\');

    auto granted = product->grant_document_write(raw);
    ASSERT_TRUE(granted.has_value());
    EXPECT_EQ(granted->path.as_str(), folder.file("saved.arena.json").string());
    const std::string bytes = "{\"arena\":\"iron\"}";
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    ASSERT_TRUE(granted->writer->write_atomic(view, {}).has_value());
    granted->writer.reset();

    auto grant = product->grant_document_read(granted->path.as_str());
    ASSERT_TRUE(grant.has_value());
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    EXPECT_EQ(grant->read(out), drav_host_api::GrantRead::Read);
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);

    auto whole = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    ASSERT_TRUE(product->read_document(granted->path, whole).has_value());
    EXPECT_EQ(std::string(whole.begin(), whole.end()), bytes);
    auto small = drav_core::BoundedVec<std::uint8_t>::with_capacity(4);
    EXPECT_EQ(product->read_document(granted->path, small).error().kind,
              drav_host_api::HostDocumentError::Kind::Capacity);
    EXPECT_TRUE(small.empty());

    ASSERT_TRUE(product->write_document_atomic(granted->path, view.first(7)).has_value());
    EXPECT_EQ(drav_test::read_file(folder.file("saved.arena.json")), bytes.substr(0, 7));

    drav_host_api::DocumentDialogRequest request;
    request.title = "Open arena";
    const auto selected = product->select_document(request);
    ASSERT_TRUE(selected.has_value());
    EXPECT_FALSE(selected->has_value()) << "dismissed";
}

}  // namespace

}  // namespace documents_test
