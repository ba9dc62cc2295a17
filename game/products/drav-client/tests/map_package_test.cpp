// The client's map checks against the generated arenas and their packages, with the offers
// read from the packages by Python (zipfile, hashlib).

#include "drav_client/map_package.h"

#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace map_package_test {

namespace {

using drav_client::ClientMapPackageError;
using drav_protocol::MapCompatibility;
using drav_protocol::MapOffer;
using drav_protocol::MapTransferPolicy;
using drav_protocol::Sha256Digest;
using Kind = ClientMapPackageError::Kind;
using Bytes = std::vector<std::uint8_t>;

std::string content_path(std::string_view relative) {
    return std::string(DRAV_BINARY_DIR) + "/content/" + std::string(relative);
}

Bytes read_bytes(const std::string& path) {
    // A failure reported while the file is read carries this hint about the build target that has
    // to run first.
    SCOPED_TRACE("the arena_content target writes " + path);
    const std::string text = drav_test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// Digests of pack sets as the server would compute them, one per line of `sets` (see the
// oracle for the notation).
std::vector<Sha256Digest> pack_set_digests(const std::vector<std::string>& sets) {
    // All sets go through a single Python run, one per input line. The digests come back one per
    // line in the same order, so callers pick them by index.
    std::string input;
    for (const auto& set : sets)
        input += set + "\n";
    const auto result = drav_test::run_python("module_pack_set.py", {}, input);
    EXPECT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<Sha256Digest> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(*Sha256Digest::try_new(line));
    // A lost or extra output line would shift the digests against the sets they belong to.
    EXPECT_EQ(out.size(), sets.size());
    return out;
}

std::string hex_text(std::string_view text) {
    return drav_test::to_hex(drav_test::bytes_of(text));
}

// One pack in the oracle's notation. Hex keeps a blank or colon inside an id or version from being
// taken for a separator: pack("a", "1") gives 61:31. Several packs of one set are joined by a
// blank.
std::string pack(std::string_view id, std::string_view version) {
    return hex_text(id) + ":" + hex_text(version);
}

// Only for values known to be valid protocol text, since the result is dereferenced. A value that
// should be refused has to be passed to try_new directly, as the trailing blank is further down.
template <std::size_t N>
drav_protocol::ProtocolText<N> text(std::string_view value) {
    return *drav_protocol::ProtocolText<N>::try_new(value);
}

// Everything but the pack set is fixed at the supported values, so when a test changes one field,
// that field alone explains a refusal.
MapCompatibility supported_compatibility(const Sha256Digest& pack_set) {
    return {.module_pack_set = pack_set,
            .package_version = 1,
            .arena_schema_version = 1,
            .compiler_version = text<128>("arena-compiler-v2"),
            .ruleset_version = text<128>("power-grid-v1"),
            .generator_version = text<128>("arena-gen-v2")};
}

// Works in two passes: first the fixed versions with ten different pack sets, then one supported
// pack set with a single version field changed at a time.
TEST(MapPackageChecks, SupportedCompatibilityIsOneListedPackAndTheFixedVersions) {
    const std::string pgi = "power-grid-industrial";
    // The order must match the packs table below, which is read with the same index. Index 4 is
    // 1.7.0, used again for the version changes, and index 5 is 1.4.0, a version that is not
    // listed although its neighbours are.
    const auto digests = pack_set_digests({
        pack(pgi, "1.2.0"),
        pack(pgi, "1.3.1"),
        pack(pgi, "1.5.0"),
        pack(pgi, "1.6.0"),
        pack(pgi, "1.7.0"),
        pack(pgi, "1.4.0"),
        pack(pgi, "1.7.0") + " " + pack(pgi, "1.2.0"),
        pack(pgi, "1.7.0") + " " + pack(pgi, "1.7.0"),
        "",
        pack("power-grid-industrial-x", "1.7.0"),
    });
    // An assertion and not an expectation, because the code below indexes up to 9 and would read
    // past the end of a shorter list.
    ASSERT_EQ(digests.size(), 10u);
    // The row the server's offer carries for the generated arenas.
    EXPECT_EQ(digests[4].as_str(),
              "fc9fea7ed12256d9d49d70bda62f599fdb581e9fcd908b72ef27991dcc7391d0");
    const std::vector<std::pair<const char*, bool>> packs = {
        {"1.2.0", true},     {"1.3.1", true},       {"1.5.0", true},      {"1.6.0", true},
        {"1.7.0", true},     {"1.4.0", false},      {"two packs", false}, {"one pack twice", false},
        {"no packs", false}, {"another id", false},
    };
    for (std::size_t i = 0; i < packs.size(); ++i) {
        SCOPED_TRACE(packs[i].first);
        EXPECT_EQ(drav_client::is_supported_map_compatibility(supported_compatibility(digests[i])),
                  packs[i].second);
    }

    using Change = void (*)(MapCompatibility&);
    // The suffix and the capitals show that the compiler version is compared exactly, neither by
    // prefix nor without regard to case.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"package version 2", [](MapCompatibility& c) { c.package_version = 2; }},
        {"schema version 2", [](MapCompatibility& c) { c.arena_schema_version = 2; }},
        {"compiler with a suffix",
         [](MapCompatibility& c) { c.compiler_version = text<128>("arena-compiler-v2x"); }},
        {"compiler in capitals",
         [](MapCompatibility& c) { c.compiler_version = text<128>("Arena-compiler-v2"); }},
        {"ruleset v2", [](MapCompatibility& c) { c.ruleset_version = text<128>("power-grid-v2"); }},
        {"generator v1",
         [](MapCompatibility& c) { c.generator_version = text<128>("arena-gen-v1"); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A fresh value for each case, so that one change does not carry over into the next.
        auto c = supported_compatibility(digests[4]);
        change(c);
        EXPECT_FALSE(drav_client::is_supported_map_compatibility(c));
    }
    // A compiler version with a trailing blank cannot even reach an offer.
    EXPECT_FALSE(drav_protocol::ProtocolText<128>::try_new("arena-compiler-v2 ").has_value());
}

// A package as Python sees it, and the offer a server would make for it.
struct Package {
    Bytes bytes;
    std::map<std::string, std::string> facts;

    // Returns fields and not a finished offer, so that a test can alter one before MapOffer
    // validates them. By default the offer has port 47071 with size and digest. Disabled keeps
    // size and digest but has port 0, and Preinstalled has port 0, size 0 and no digest.
    MapOffer::Fields offer(MapTransferPolicy policy = MapTransferPolicy::LanHttpV1) const {
        MapOffer::Fields f{
            .gameplay = *Sha256Digest::try_new(facts.at("gameplaySha256")),
            .artifact = *Sha256Digest::try_new(facts.at("artifactSha256")),
            .package_bytes = static_cast<std::uint32_t>(std::stoul(facts.at("packageBytes"))),
            .compatibility = {.module_pack_set =
                                  *Sha256Digest::try_new(facts.at("modulePackSetSha256")),
                              .package_version = static_cast<std::uint32_t>(
                                  std::stoul(facts.at("packageVersion"))),
                              .arena_schema_version = static_cast<std::uint32_t>(
                                  std::stoul(facts.at("arenaSchemaVersion"))),
                              .compiler_version = text<128>(facts.at("compilerVersion")),
                              .ruleset_version = text<128>(facts.at("rulesetVersion")),
                              .generator_version = text<128>(facts.at("generatorVersion"))},
            .content_port = 0,
            .arena_id = text<128>(facts.at("mapId")),
            .transfer_policy = policy,
            .package_digest = *Sha256Digest::try_new(facts.at("packageSha256")),
        };
        if (policy == MapTransferPolicy::LanHttpV1) f.content_port = 47071;
        // A preinstalled map has no package to fetch, so the size and the digest go together. The
        // gameplay, artifact and compatibility terms stay, because those are compared with the
        // installed arena.
        if (policy == MapTransferPolicy::Preinstalled) {
            f.package_bytes = 0;
            f.package_digest.reset();
        }
        return f;
    }
};

// Runs Python once per file and process, then answers from the cache. std::map does not move its
// elements when others are added, so a test can hold references to two packages at once.
const Package& package(const std::string& file) {
    static std::map<std::string, Package> cache;
    auto found = cache.find(file);
    if (found == cache.end()) {
        const std::string path = content_path("maps/" + file);
        const auto oracle = drav_test::run_python("oxmap_offer.py", {path});
        EXPECT_EQ(oracle.status, 0) << oracle.err;
        found =
            cache.emplace(file, Package{read_bytes(path), drav_test::key_value_lines(oracle.out)})
                .first;
    }
    return found->second;
}

// An edited offer must still obey MapOffer's own rules. Otherwise the failure shows up here and
// says nothing about the check under test.
MapOffer make_offer(const MapOffer::Fields& fields) {
    auto offer = MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

TEST(MapPackageChecks, TheOfferedPackagesOfBothGeneratedArenasAreAccepted) {
    for (const char* file : {"iron-meridian.oxmap", "rift-crucible.oxmap",
                             "iron-meridian.plain.oxmap", "rift-crucible.plain.oxmap"}) {
        SCOPED_TRACE(file);
        const Package& p = package(file);
        // Both policies name the package by size and digest, and only the LAN offer has a port.
        // The check has to accept either, so each of the four files is prepared twice.
        for (const auto policy : {MapTransferPolicy::LanHttpV1, MapTransferPolicy::Disabled}) {
            const auto prepared =
                drav_client::prepare_addressed_map_package(p.bytes, make_offer(p.offer(policy)));
            ASSERT_TRUE(prepared.has_value()) << prepared.error();
            // The manifest and the arena inside the package each carry an id, and both have to be
            // the offered one.
            EXPECT_EQ(prepared->manifest.map_id, p.facts.at("mapId"));
            EXPECT_EQ(prepared->arena.arena_id, p.facts.at("mapId"));
            EXPECT_EQ(prepared->package_byte_count, p.bytes.size());
        }
    }
}

// One edit to a valid offer and the error it must lead to. Both the kind and the archive kind are
// compared, since the latter tells the archive refusals apart.
struct OfferCase {
    const char* what;
    std::function<void(MapOffer::Fields&)> change;
    ClientMapPackageError expected;
};

// The bytes are the same intact package in each case and only the offer changes, so the cases show
// which comparison notices the difference.
TEST(MapPackageChecks, APackageThatIsNotTheOfferedOneIsRefusedAtTheFirstDifference) {
    const Package& iron = package("iron-meridian.oxmap");
    const Package& rift = package("rift-crucible.oxmap");
    // A pack set that is supported but is not the one in the package. It passes the compatibility
    // check, so the refusal has to come from the comparison with the package: IdentityMismatch and
    // not UnsupportedCompatibility.
    const Sha256Digest other_packs =
        pack_set_digests({pack("power-grid-industrial", "1.2.0")}).at(0);
    const Sha256Digest rift_gameplay = *Sha256Digest::try_new(rift.facts.at("gameplaySha256"));
    // Also used as the wrong package digest, where a well-formed digest that differs is enough.
    const Sha256Digest rift_artifact = *Sha256Digest::try_new(rift.facts.at("artifactSha256"));
    namespace kinds = arena_data::portable_map_kind;
    // The expected refusal of the archive reader. The second member stays empty because the loop
    // compares only the kinds.
    auto archive = [](std::uint8_t kind) {
        return ClientMapPackageError::from_archive({kind, {}});
    };
    const std::vector<OfferCase> cases = {
        {"another arena id", [](MapOffer::Fields& f) { f.arena_id = text<128>("rift-crucible"); },
         ClientMapPackageError::of(Kind::IdentityMismatch)},
        {"another gameplay digest", [&](MapOffer::Fields& f) { f.gameplay = rift_gameplay; },
         ClientMapPackageError::of(Kind::IdentityMismatch)},
        {"another supported pack set",
         [&](MapOffer::Fields& f) { f.compatibility.module_pack_set = other_packs; },
         ClientMapPackageError::of(Kind::IdentityMismatch)},
        {"another artifact digest", [&](MapOffer::Fields& f) { f.artifact = rift_artifact; },
         archive(kinds::ArtifactHashMismatch)},
        {"another package digest", [&](MapOffer::Fields& f) { f.package_digest = rift_artifact; },
         archive(kinds::PackageHashMismatch)},
        {"an unsupported package version",
         [](MapOffer::Fields& f) { f.compatibility.package_version = 2; },
         ClientMapPackageError::of(Kind::UnsupportedCompatibility)},
        {"an unsupported generator, and another arena id",
         [](MapOffer::Fields& f) {
             // Two differences at once fix the order of the checks: the answer is
             // UnsupportedCompatibility, so compatibility is judged before the arena id.
             f.compatibility.generator_version = text<128>("arena-gen-v3");
             f.arena_id = text<128>("rift-crucible");
         },
         ClientMapPackageError::of(Kind::UnsupportedCompatibility)},
        {"one byte more offered than downloaded", [](MapOffer::Fields& f) { f.package_bytes += 1; },
         ClientMapPackageError::of(Kind::IdentityMismatch)},
        {"preinstalled",
         [](MapOffer::Fields& f) {
             // The four fields change together so that they still form a valid offer, and the
             // refusal comes from the package check.
             f.transfer_policy = MapTransferPolicy::Preinstalled;
             f.package_bytes = 0;
             f.content_port = 0;
             f.package_digest.reset();
         },
         ClientMapPackageError::of(Kind::NotAddressed)},
        {"disabled without a package",
         [](MapOffer::Fields& f) {
             // A Disabled offer with size and digest is accepted in the test above. Here those
             // terms are gone, so it is their absence and not the policy that gives NotAddressed.
             f.transfer_policy = MapTransferPolicy::Disabled;
             f.package_bytes = 0;
             f.content_port = 0;
             f.package_digest.reset();
         },
         ClientMapPackageError::of(Kind::NotAddressed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fields = iron.offer();
        c.change(fields);
        const auto prepared =
            drav_client::prepare_addressed_map_package(iron.bytes, make_offer(fields));
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error().kind, c.expected.kind) << prepared.error();
        EXPECT_EQ(prepared.error().archive.kind, c.expected.archive.kind) << prepared.error();
    }
}

TEST(MapPackageChecks, ABytesCountOtherThanTheOfferedIsRefusedBeforeTheReader) {
    const Package& iron = package("iron-meridian.oxmap");
    const auto offer = make_offer(iron.offer());
    // One byte is cut from the end while the offer still states the full size.
    Bytes shorter(iron.bytes.begin(), iron.bytes.end() - 1);
    EXPECT_EQ(drav_client::prepare_addressed_map_package(shorter, offer).error(),
              ClientMapPackageError::of(Kind::IdentityMismatch));
    // The same bytes under an offer of their own size reach the reader, which refuses them.
    auto fields = iron.offer();
    // Now the size agrees, and the error changes from IdentityMismatch to Archive. This shows that
    // the size is compared before the archive is read.
    fields.package_bytes -= 1;
    const auto read = drav_client::prepare_addressed_map_package(shorter, make_offer(fields));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, Kind::Archive) << read.error();
}

TEST(MapPackageChecks, AnInstalledArenaMatchesOnlyTheSameMapOfferedPreinstalled) {
    const Package& iron = package("iron-meridian.oxmap");
    const std::string arena_json =
        drav_test::read_file(content_path("arenas/iron-meridian.runtime-arena.json"));
    const auto arena = arena_data::arena::prepare(arena_json);
    ASSERT_TRUE(arena.has_value()) << arena.error();
    const auto preinstalled = iron.offer(MapTransferPolicy::Preinstalled);
    // The untouched pair has to match first. Without this baseline the refusals below could have
    // some other cause.
    EXPECT_TRUE(drav_client::preinstalled_map_matches_arena(*arena, make_offer(preinstalled)));

    // Package terms are not compared; the policy is.
    EXPECT_FALSE(drav_client::preinstalled_map_matches_arena(*arena, make_offer(iron.offer())));

    const Package& rift = package("rift-crucible.oxmap");
    using Change = std::function<void(MapOffer::Fields&)>;
    // Each entry alters one term of the offer while the arena stays as it is. Values from the
    // other generated arena serve as well-formed but wrong digests.
    const std::vector<std::pair<const char*, Change>> offer_changes = {
        {"arena id", [](MapOffer::Fields& f) { f.arena_id = text<128>("rift-crucible"); }},
        {"gameplay",
         [&](MapOffer::Fields& f) {
             f.gameplay = *Sha256Digest::try_new(rift.facts.at("gameplaySha256"));
         }},
        {"artifact",
         [&](MapOffer::Fields& f) {
             f.artifact = *Sha256Digest::try_new(rift.facts.at("artifactSha256"));
         }},
        {"unsupported schema",
         [](MapOffer::Fields& f) { f.compatibility.arena_schema_version = 2; }},
        {"pack set 1.2.0",
         [](MapOffer::Fields& f) {
             // Version 1.2.0 is supported in itself, so the refusal must come from the comparison
             // with the arena's own pack.
             f.compatibility.module_pack_set =
                 pack_set_digests({pack("power-grid-industrial", "1.2.0")}).at(0);
         }},
    };
    for (const auto& [what, change] : offer_changes) {
        SCOPED_TRACE(what);
        auto fields = preinstalled;
        change(fields);
        EXPECT_FALSE(drav_client::preinstalled_map_matches_arena(*arena, make_offer(fields)));
    }

    using ArenaChange = std::function<void(arena_data::PreparedArena&)>;
    // The other direction: the offer stays and the arena changes. A missing ruleset or generator
    // version counts as a difference, not as agreement.
    const std::vector<std::pair<const char*, ArenaChange>> arena_changes = {
        {"no ruleset version", [](auto& a) { a.data.metadata.ruleset_version.reset(); }},
        {"no generator version", [](auto& a) { a.data.metadata.generator_version.reset(); }},
        {"another compiler",
         [](auto& a) { a.data.metadata.compiler_version = "arena-compiler-v1"; }},
        {"schema 2", [](auto& a) { a.schema_version = 2; }},
        {"a second pack",
         [](auto& a) {
             // The added pack is a supported one and the original stays in front, so a check that
             // looked only at the first pack would miss it.
             a.data.metadata.module_packs.push_back({"power-grid-industrial", "1.2.0"});
         }},
        {"no packs", [](auto& a) { a.data.metadata.module_packs.clear(); }},
    };
    for (const auto& [what, change] : arena_changes) {
        SCOPED_TRACE(what);
        // Each case changes its own copy, because the prepared arena is used again for the next
        // one.
        auto changed = *arena;
        change(changed);
        EXPECT_FALSE(
            drav_client::preinstalled_map_matches_arena(changed, make_offer(preinstalled)));
    }
}

}  // namespace

}  // namespace map_package_test
