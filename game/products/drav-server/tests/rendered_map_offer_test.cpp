// The hosted match's map offer, from a generated arena.

#include "drav_server/rendered/map_offer.h"

#include "arena_loader.h"
#include "drav_core/sha256.h"
#include "drav_protocol/lower_hex.h"
#include "drav_server/rendered/error.h"

#include <gtest/gtest.h>

#include <functional>

namespace rendered_map_offer_test {

namespace {

using drav_protocol::MapTransfer;
using drav_protocol::MapTransferPolicy;
using drav_server::rendered::preinstalled_map_offer;
using drav_server::rendered::rendered_map_offer;

// Checks how an offer is built from a prepared arena and which arenas and transfer terms are
// refused. Each test starts from the same generated arena and changes its own copy, so no test
// depends on another. preinstalled_map_offer reports a codec error that names the field at fault,
// while rendered_map_offer also takes transfer terms and reports its failures as MapAdmission. The
// offer has a half that identifies the map and a half that says how to fetch it, and the tests
// check the two separately.
arena_data::PreparedArena arena() {
    return drav_runtime_test::generated_arena("rift-crucible");
}

TEST(RenderedMapOffer, PreinstalledOfferCarriesTheArenasIdentityAndCompatibility) {
    const auto a = arena();
    // The artifact digest is computed here from the canonical JSON and passed in, while the
    // gameplay digest comes from the arena's own source_gameplay_sha256. The two must not be
    // swapped in the offer.
    const auto artifact = drav_core::sha256::digest(a.canonical_json);
    const auto offer = preinstalled_map_offer(a, artifact);
    ASSERT_TRUE(offer);
    const auto& f = offer->fields();
    EXPECT_EQ(f.arena_id.as_str(), "rift-crucible");
    EXPECT_EQ(f.gameplay, drav_protocol::Sha256Digest::from_bytes(a.source_gameplay_sha256));
    EXPECT_EQ(f.artifact, drav_protocol::Sha256Digest::from_bytes(artifact));
    EXPECT_EQ(f.compatibility.package_version, 1u);
    EXPECT_EQ(f.compatibility.arena_schema_version, a.schema_version);
    EXPECT_EQ(f.compatibility.compiler_version.as_str(), a.data.metadata.compiler_version);
    // Ruleset and generator versions are optional in the metadata, so these dereferences rely on
    // the generated arena having both. The next test shows that an arena lacking either gets no
    // offer.
    EXPECT_EQ(f.compatibility.ruleset_version.as_str(), *a.data.metadata.ruleset_version);
    EXPECT_EQ(f.compatibility.generator_version.as_str(), *a.data.metadata.generator_version);
    // The arena requires power-grid-industrial 1.7.0; Python's hashlib over "id\0version".
    ASSERT_EQ(a.data.metadata.module_packs.size(), 1u);
    EXPECT_EQ(f.compatibility.module_pack_set.as_str(),
              "fc9fea7ed12256d9d49d70bda62f599fdb581e9fcd908b72ef27991dcc7391d0");
    EXPECT_EQ(f.transfer_policy, MapTransferPolicy::Preinstalled);
    // A preinstalled map has nothing to fetch, so size, port and package digest stay empty.
    EXPECT_EQ(f.package_bytes, 0u);
    EXPECT_EQ(f.content_port, 0u);
    EXPECT_FALSE(f.package_digest);
}

TEST(RenderedMapOffer, ChecksRunInTheirOrderAndNameTheirField) {
    // Rows that break two things at once pin the order of the checks: with generator and ruleset
    // both gone the error names the generator, and with a bad arena id and an empty compiler it
    // names the arena id. Schema 0 is reported under the general name mapOffer.
    const struct {
        const char* what;
        std::function<void(arena_data::PreparedArena&)> change;
        std::string_view field;
    } rows[] = {
        {"no generator, no ruleset",
         [](auto& a) {
             a.data.metadata.generator_version.reset();
             a.data.metadata.ruleset_version.reset();
         },
         "generatorVersion"},
        {"no ruleset", [](auto& a) { a.data.metadata.ruleset_version.reset(); }, "rulesetVersion"},
        {"bad arena id and compiler",
         [](auto& a) {
             a.arena_id = " lead";
             a.data.metadata.compiler_version = "";
         },
         "arenaId"},
        {"empty compiler", [](auto& a) { a.data.metadata.compiler_version = ""; },
         "compilerVersion"},
        {"ruleset text with a tab", [](auto& a) { a.data.metadata.ruleset_version = "a\tb"; },
         "rulesetVersion"},
        {"generator of 129 bytes",
         [](auto& a) { a.data.metadata.generator_version = std::string(129, 'g'); },
         "generatorVersion"},
        {"schema 0", [](auto& a) { a.schema_version = 0; }, "mapOffer"},
    };
    for (const auto& row : rows) {
        // A fresh arena for each row, since change edits it in place and the damage would
        // otherwise add up.
        auto a = arena();
        row.change(a);
        const auto offer = preinstalled_map_offer(a, drav_core::sha256::digest(a.canonical_json));
        ASSERT_FALSE(offer) << row.what;
        EXPECT_EQ(offer.error().kind, drav_protocol::cbor::ProtocolCodecErrorKind::MissingField)
            << row.what;
        EXPECT_EQ(offer.error().field, row.field) << row.what;
        // The same broken arena with empty transfer terms must fail through the outer function
        // too, there as MapAdmission without a field name.
        EXPECT_EQ(rendered_map_offer(a, {}).error().kind(),
                  drav_server::RenderedServerAuthorityError::Kind::MapAdmission)
            << row.what;
    }
}

TEST(RenderedMapOffer, TransferTermsReplaceOnlyTheTransferHalf) {
    const auto a = arena();
    // 64 lowercase hex digits are the text form of a 32-byte digest, so try_new succeeds and can
    // be dereferenced.
    const auto sha = *drav_protocol::Sha256Digest::try_new(std::string(64, 'c'));
    const auto preinstalled = rendered_map_offer(a, {});
    ASSERT_TRUE(preinstalled);
    // The values are package bytes, port, digest and policy.
    const MapTransfer served{4096, 47071, sha, MapTransferPolicy::LanHttpV1};
    const auto offered = rendered_map_offer(a, served);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->transfer(), served);
    // The map counts as the same although the transfer terms differ, so same_map_as must leave
    // those terms out of its comparison.
    EXPECT_TRUE(offered->same_map_as(*preinstalled));
    // The LAN rows each break one term of the accepted offer: port 0, one byte over the largest
    // package, and no digest. The last two give a port or a digest to a policy that serves no
    // package.
    const MapTransfer refused[] = {
        {4096, 0, sha, MapTransferPolicy::LanHttpV1},
        {drav_protocol::kLargestMapPackage + 1, 47071, sha, MapTransferPolicy::LanHttpV1},
        {4096, 47071, std::nullopt, MapTransferPolicy::LanHttpV1},
        {0, 47071, std::nullopt, MapTransferPolicy::Preinstalled},
        {0, 0, sha, MapTransferPolicy::Disabled},
    };
    for (const auto& terms : refused)
        EXPECT_EQ(rendered_map_offer(a, terms).error().kind(),
                  drav_server::RenderedServerAuthorityError::Kind::MapAdmission);
}

}  // namespace

}  // namespace rendered_map_offer_test
