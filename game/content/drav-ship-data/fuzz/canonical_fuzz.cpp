// The strict parse and the canonical writer on arbitrary bytes: a parsed value writes, its
// canonical bytes parse again and write to themselves, and the identity steps answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drav_ship_data/canonical.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_ship_data::canonical;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)artifact_identity(bytes);

    Parser parser(bytes);
    const auto value = parser.value();
    if (!value) return 0;
    std::string once;
    write_value(*value, once);

    Parser again(once);
    const auto reread = again.value();
    if (!reread || !again.at_end()) __builtin_trap();
    std::string twice;
    write_value(*reread, twice);
    if (twice != once) __builtin_trap();
    return 0;
}
