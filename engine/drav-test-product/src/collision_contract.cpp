/*
 * Exports a C function that fills a 56-byte record from environment variables, read afresh on each
 * call. A nonzero scripted status is answered before the other variables are looked at. The record
 * is assembled in a local buffer and copied out last, so a refused call leaves the caller's memory
 * untouched.
 */
#include "drav_test_product/collision_contract.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr std::int32_t kReportFailed = 4;
constexpr std::size_t kRecordBytes = 56;
constexpr std::size_t kIdentityBytes = 24;

// Unset gives the fallback; an empty value, a sign, trailing text or overflow gives nullopt.
std::optional<std::uint32_t> number(const char* variable, std::uint32_t fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return fallback;
    const std::string_view view(text);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || view.empty())
        return std::nullopt;
    return value;
}

// Little-endian on every host: 1200 is stored as B0 04 00 00.
void put_u32(unsigned char* bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

extern "C" std::int32_t dravCollisionContractReportV1(void* record) {
    if (record == nullptr) return 1;
    const auto status = number("DRAV_TEST_PRODUCT_COLLISION_STATUS", 0);
    if (!status) return kReportFailed;
    // Values above 2147483647 come out negative: 4294967295 answers -1.
    if (*status != 0) return static_cast<std::int32_t>(*status);

    const char* identity = std::getenv("DRAV_TEST_PRODUCT_COLLISION_IDENTITY");
    if (identity == nullptr) identity = "0123456789abcdef01234567";
    const auto shapes = number("DRAV_TEST_PRODUCT_COLLISION_SHAPES", 3);
    const auto radius = number("DRAV_TEST_PRODUCT_COLLISION_RADIUS", 1200);
    std::uint32_t matrix[4] = {1, 1, 1, 1};
    if (const char* text = std::getenv("DRAV_TEST_PRODUCT_COLLISION_MATRIX")) {
        std::string_view rest(text);
        for (int i = 0; i < 4; ++i) {
            const std::size_t comma = rest.find(',');
            const std::string_view word = rest.substr(0, comma);
            const auto [end, error] =
                std::from_chars(word.data(), word.data() + word.size(), matrix[i]);
            // The first three words need a comma after them and the fourth must have none: "1,0,1"
            // fails at i = 2, "1,0,0,1,1" at i = 3.
            if (word.empty() || error != std::errc() || end != word.data() + word.size() ||
                (i < 3) == (comma == std::string_view::npos))
                return kReportFailed;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    if (!shapes || !radius) return kReportFailed;

    unsigned char bytes[kRecordBytes] = {};
    put_u32(bytes, 0, 1);
    put_u32(bytes, 4, kRecordBytes);
    // A shorter identity stays zero-padded, a longer one is cut; at 24 bytes there is no
    // terminator.
    std::memcpy(bytes + 8, identity, ::strnlen(identity, kIdentityBytes));
    put_u32(bytes, 32, *shapes);
    put_u32(bytes, 36, *radius);
    for (int i = 0; i < 4; ++i)
        put_u32(bytes, 40 + 4 * static_cast<std::size_t>(i), matrix[i]);
    // The caller must provide at least 56 writable bytes.
    std::memcpy(record, bytes, sizeof bytes);
    return 0;
}
