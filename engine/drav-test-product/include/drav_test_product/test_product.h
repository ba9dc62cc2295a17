#pragma once
// The test product's descriptor and entry tables. The descriptor is configured by environment:
// DRAV_TEST_PRODUCT_KIND (decimal, default 1), DRAV_TEST_PRODUCT_FLAGS (hexadecimal, default 0)
// and DRAV_TEST_PRODUCT_IDENTITY (default "drav-host-smoke").

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "drav_test_product/test_application.h"

#include <cstdint>
#include <expected>
#include <string>

namespace drav_test_product {

inline constexpr std::string_view kTestProductIdentity = "drav-host-smoke";
inline constexpr std::string_view kTestProductDisplayName = "Dravmark host smoke";

using TestEntry = drav_entry_abi::ApplicationEntry<TestApplication>;

struct TestProductDescriptor {
    std::string identity{kTestProductIdentity};
    std::string display_name{kTestProductDisplayName};
    std::uint32_t kind = drav_entry_abi::kApplicationKindPresentation;
    std::uint64_t capability_flags = 0;

    drav_entry_abi::RawApplicationDescriptorV1 raw() const;
    // A refusal names the variable and what is wrong with its value.
    static std::expected<TestProductDescriptor, std::string> from_environment();
};

// The presentation table's composition entry: the game's composition (passes 1 to 7 and the
// four programs under "shaders/"), varied by DRAV_TEST_PRODUCT_COMPOSITION (comma-separated pass
// kinds, at most 8, written as given) and DRAV_TEST_PRODUCT_SHADOW_FRAGMENT=0 (a shadow program
// without fragment shader). A variable that does not parse makes the entry answer 1.
// It is TestEntry's composition entry.
std::uint32_t test_product_composition(drav_entry_abi::RawRenderCompositionV1* record);

// The entry table: recording entries around TestApplication's, and for kind 1 the presentation
// table (and with flag 0x1000 the audio table) of TestEntry.
drav_entry_abi::RawApplicationEntryTableV1 test_product_entry_table(
    drav_entry_abi::EntryConstructor* constructor, const TestProductDescriptor& descriptor);

}  // namespace drav_test_product
