// Presented ships and elimination feed lines against tools/oracles/client_presentation.py, an
// independent model of the same rules with every binary32 operation rounded once.

#include "drav_client_network/event_presentation.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "reception_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <sstream>
#include <string>

namespace drav_client_network {
namespace presentation_oracle_test {

namespace {

using namespace drav_reception_tests;

std::string hex32(float value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", drav_core::bit_cast<std::uint32_t>(value));
    return text;
}

// Names go into a script split by spaces and lines, so they travel as two hex digits per byte. The
// bytes are read as unsigned, because a negative char would be widened with its sign and give the
// wrong digits.
std::string hex_text(std::string_view text) {
    std::string out;
    char pair[3];
    for (const unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// The oracle's 21 integers of a ship.
std::string oracle_fields(const ReplicatedShip& ship) {
    // The order has to match what the oracle reads. A missing charge or acknowledgement is written
    // as -1, since a charge of 0 is a real value.
    const auto& f = ship.fields();
    std::ostringstream out;
    out << int{f.player.value};
    for (const auto v : f.position)
        out << ' ' << v;
    for (const auto v : f.rotation)
        out << ' ' << v;
    for (const auto v : f.velocity)
        out << ' ' << v;
    out << ' ' << f.shield << ' ' << f.armor << ' ' << f.energy << ' '
        << (f.primary_charge ? int{*f.primary_charge} : -1) << ' ' << f.beam_load << ' '
        << f.beam_presentation_length << ' ' << f.mechanical_state << ' ' << f.ordnance_state
        << ' ';
    // Two branches are needed: a conditional expression gives both sides one type, and with an
    // unsigned tick -1 would become a huge number.
    if (f.owner_acknowledgement)
        out << *f.owner_acknowledgement;
    else
        out << -1;
    out << ' ' << (f.present ? 1 : 0);
    return out.str();
}

// Follows the order of the oracle's output, which differs from its input order above. Floats go
// out as bits, and int{} makes flags and small integers print as numbers.
std::string describe(const InterpolatedShipFrame& s) {
    std::ostringstream out;
    for (const auto c : s.rotation)
        out << hex32(c) << ' ';
    out << s.charge << ' ' << int{s.charge_present} << ' ' << hex32(s.beam_presentation_length)
        << ' ' << s.beam_load << ' ' << int{s.player_reference_present} << ' '
        << int{s.referenced_player};
    for (const auto c : s.position)
        out << ' ' << hex32(c);
    for (const auto c : s.velocity)
        out << ' ' << hex32(c);
    out << ' ' << hex32(s.shield) << ' ' << hex32(s.armor) << ' ' << hex32(s.net_energy) << ' '
        << hex32(s.signed_angle) << ' ' << int{s.index_present} << ' ' << s.index << ' '
        << int{s.visible} << ' ' << int{s.status_flag_16} << ' ' << int{s.status_flag_17} << ' '
        << int{s.status_flag_18} << ' ' << int{s.status_flag_19} << ' ' << int{s.status_flag_26}
        << ' ';
    if (s.acknowledged_input_tick)
        out << *s.acknowledged_input_tick;
    else
        out << -1;
    out << ' ' << int{s.player.value};
    return out.str();
}

ReplicatedShip random_ship(drav_test::SplitMix64& rng, std::uint8_t player) {
    ReplicatedShip::Fields f;
    f.player = PlayerId{player};
    f.present = rng.below(4) != 0;
    // About a third of the ships use the whole 32 bit range, far above the 16777216 up to which
    // binary32 holds every integer, so the conversion itself has to round. The others stay within
    // 4000 units.
    const std::int32_t reach = rng.below(3) == 0 ? 2147483647 : 400000;
    for (auto& v : f.position)
        v = static_cast<std::int32_t>(rng.between<std::int64_t>(-reach, reach));
    // Components drawn independently seldom form a unit quaternion, so rotations of differing
    // length are tried too.
    for (auto& v : f.rotation)
        v = rng.between(-32767, 32767);
    for (auto& v : f.velocity)
        v = rng.between(-90000, 90000);
    f.shield = static_cast<std::uint16_t>(rng.between(0, 1000));
    f.armor = static_cast<std::uint16_t>(rng.between(0, 1000));
    f.energy = static_cast<std::uint16_t>(rng.between(0, 1000));
    if (rng.below(3) != 0) f.primary_charge = static_cast<std::uint16_t>(rng.between(0, 1000));
    f.beam_load = static_cast<std::uint16_t>(rng.between(0, 1000));
    f.beam_presentation_length = static_cast<std::uint16_t>(rng.between(0, 30000));
    f.mechanical_state = static_cast<std::uint32_t>(rng.next() & 0x7FFFFFFF);
    f.ordnance_state = rng.next() & 0x7FFFFFFFFFFFFFFF;
    if (rng.below(3) == 0) {
        f.owner_acknowledgement = rng.next() >> 20;
        f.owner_motion_checkpoint =
            must(ReplicatedOwnerMotionCheckpoint::try_new({1, 2, 3}, {32767, 0, 0, 0}, {4, 5, 6}));
    }
    return must(ReplicatedShip::try_new(f));
}

// A final newline adds no empty entry, so line counts can be compared directly.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(PresentationOracle, BlendedAndDirectShipsMatchTheReferenceBitForBit) {
    // The fixed seed repeats the same cases on each run. Adding or moving a draw changes the cases
    // after it.
    drav_test::SplitMix64 rng{0xB1E4D5EEDull};
    std::string script;
    std::vector<std::string> ours;
    for (int n = 0; n < 400; ++n) {
        const auto player = static_cast<std::uint8_t>(rng.below(24));
        const auto a = random_ship(rng, player);
        const auto b = rng.below(5) == 0 ? a : random_ship(rng, player);
        const int pick = rng.below(4);
        // About half of the cases sit on the ends 0 and 1. The others are multiples of 1/16777216,
        // or 2 to the power -24, which binary32 holds exactly, so division adds no rounding to
        // alpha.
        const float alpha = pick == 0   ? 0.0f
                            : pick == 1 ? 1.0f
                                        : static_cast<float>(rng.below(1u << 24)) / 16777216.0f;
        const auto from = world_frame(3, {a});
        const auto to = world_frame(6, {b});
        // Each round adds a blend line and a direct line, and our results are stored in the same
        // order, because the two outputs are matched by position alone.
        script += "blend " + hex32(alpha) + ' ' + oracle_fields(a) + ' ' + oracle_fields(b) + '\n';
        ours.push_back(describe(interpolate_world(from, to, alpha).ships()[0]));
        script += "direct " + oracle_fields(a) + '\n';
        ours.push_back(describe(direct_projection(from).ships()[0]));
    }
    const auto result = drav_test::run_python("client_presentation.py", {}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto oracle = lines(result.out);
    // Has to end the test on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ(oracle.size(), ours.size());
    int mismatches = 0;
    // Gives up after five mismatches to keep the output short. Even cases are blends and odd ones
    // direct ships: case 7 is the direct ship of round 3.
    for (std::size_t i = 0; i < ours.size() && mismatches < 5; ++i) {
        if (oracle[i] != ours[i]) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << "\n  oracle: " << oracle[i]
                          << "\n  ours:   " << ours[i];
        }
    }
}

TEST(PresentationOracle, FeedLinesMatchTheReference) {
    const std::string longest_a(64, 'x');
    const std::string longest_b = "\xC3\xA9" + std::string(62, 'y');  // 64 bytes, 63 characters
    const std::string names[][2] = {
        {"Durov", "Bravo"}, {longest_a, longest_b}, {"\xE5\x90\x8D\xE5\x89\x8D", "Vega-9"}};
    std::string script;
    std::vector<std::string> ours;
    for (const auto& pair : names) {
        // Three name pairs, four relations and six causes give 72 lines. The numbers are cast
        // straight to the enums, so both sides have to agree on the numbering.
        for (int relation = 0; relation <= 3; ++relation) {
            for (int cause = 1; cause <= 6; ++cause) {
                // Relation 0 has no attacker. In relation 3 the attacker is the victim, so both
                // carry id 7 and the second name.
                const bool none = relation == 0;
                const bool self = relation == 3;
                EliminationEvent::Fields f{
                    .epoch = 1,
                    .sequence = 1,
                    .server_tick = 9,
                    .impact = std::nullopt,
                    .attacker =
                        none ? std::nullopt
                             : std::optional(PlayerId{static_cast<std::uint8_t>(self ? 7 : 8)}),
                    .attacker_name =
                        none ? std::nullopt : std::optional(name(self ? pair[1] : pair[0])),
                    .relation = static_cast<EliminationRelation>(relation),
                    .weapon = static_cast<EliminationWeapon>(cause),
                    .victim = PlayerId{7},
                    .victim_name = name(pair[1]),
                };
                const auto line = elimination_feed_line(must(EliminationEvent::try_new(f)));
                ours.push_back(hex_text(line.as_str()));
                // A dash stands for the missing attacker. It cannot be taken for hex digits and
                // keeps the number of words per line constant.
                script += "feed " + std::to_string(relation) + ' ' + std::to_string(cause) + ' ' +
                          (none ? std::string("-") : hex_text(f.attacker_name->as_str())) + ' ' +
                          hex_text(pair[1]) + '\n';
            }
        }
    }
    const auto result = drav_test::run_python("client_presentation.py", {}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines(result.out), ours);
}

}  // namespace
}  // namespace presentation_oracle_test
}  // namespace drav_client_network
