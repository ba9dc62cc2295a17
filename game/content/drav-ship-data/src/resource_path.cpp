/*
 * Decides whether a render resource path may be loaded, walking it one slash-separated segment at
 * a time after the length and UTF-8 checks.
 */
#include "drav_ship_data/resource_path.h"

#include "drav_core/utf8.h"

namespace drav_ship_data {

bool loadable_render_resource_path(std::string_view path) noexcept {
    if (path.empty() || path.size() > max_loadable_path_bytes) return false;
    if (!drav_core::utf8::is_valid(path)) return false;
    std::string_view rest = path;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // Refusing empty segments rules out a leading slash, a trailing slash and a doubled one,
        // as in "a//b".
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (std::size_t i = 0; i < segment.size(); ++i) {
            const auto c = static_cast<unsigned char>(segment[i]);
            // C0 controls (NUL included), DEL, and the C1 controls U+0080 to U+009F.
            if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
            // U+0085 is encoded as C2 85 and is refused, while U+00A0, encoded as C2 A0, passes.
            if (c == 0xC2 && i + 1 < segment.size() &&
                static_cast<unsigned char>(segment[i + 1]) <= 0x9F)
                return false;
        }
        if (slash == std::string_view::npos) return true;
        rest = rest.substr(slash + 1);
    }
}

}  // namespace drav_ship_data
