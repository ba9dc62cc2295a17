#pragma once
// Field readers shared by the catalogue's record parsers: a wrong type or an integer token that
// is not a plain in-range integer gives nothing, which the parsers report as InvalidModelPath.

#include "drav_json/json.h"
#include "drav_json/record.h"
#include "drav_model_catalogue/motion.h"
#include "drav_model_catalogue/progressive.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace drav_model_catalogue::reading {

inline std::optional<std::string> text(const std::optional<drav_json::Value>& value) {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->string());
}
inline std::optional<double> number(const std::optional<drav_json::Value>& value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->to_f64();
}
inline std::optional<std::uint64_t> u64(const std::optional<drav_json::Value>& value) {
    return value ? value->to_u64() : std::nullopt;
}
inline std::optional<std::uint32_t> u32(const std::optional<drav_json::Value>& value) {
    return value ? value->to_u32() : std::nullopt;
}
inline std::optional<std::uint8_t> u8(const std::optional<drav_json::Value>& value) {
    return value ? value->to_u8() : std::nullopt;
}
// A record reader that refuses unknown keys and the array form.
inline drav_json::RecordReader strict(std::span<const drav_json::Field> fields) {
    return drav_json::RecordReader(fields, drav_json::UnknownKeys::refuse,
                                   drav_json::ArrayForm::refuse);
}

std::optional<FamilyRecord> family_record(drav_json::Value value);
std::optional<MotionRecord> motion_record(drav_json::Value value);

}  // namespace drav_model_catalogue::reading
