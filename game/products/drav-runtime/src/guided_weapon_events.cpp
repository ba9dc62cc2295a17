// Texts and debug names of the guided world's refusals and errors.

#include "drav_runtime/guided_weapon_events.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;

// The views point at string literals and stay valid for the whole run. With no default case,
// compiler switch warnings can reveal an enumerator that has no name yet.
std::string_view rejection_name(pg::GuidedLaunchRejection rejection) {
    switch (rejection) {
        case pg::GuidedLaunchRejection::ActorMissing:
            return "ActorMissing";
        case pg::GuidedLaunchRejection::ActorTeamMismatch:
            return "ActorTeamMismatch";
        case pg::GuidedLaunchRejection::ActorInactive:
            return "ActorInactive";
        case pg::GuidedLaunchRejection::PendingTransaction:
            return "PendingTransaction";
        case pg::GuidedLaunchRejection::CadenceBlocked:
            return "CadenceBlocked";
        case pg::GuidedLaunchRejection::InsufficientEnergy:
            return "InsufficientEnergy";
        case pg::GuidedLaunchRejection::NoChargedCell:
            return "NoChargedCell";
        case pg::GuidedLaunchRejection::TransactionMismatch:
            return "TransactionMismatch";
        case pg::GuidedLaunchRejection::NotReady:
            return "NotReady";
        case pg::GuidedLaunchRejection::Expired:
            return "Expired";
        case pg::GuidedLaunchRejection::TimelineOverflow:
            return "TimelineOverflow";
        case pg::GuidedLaunchRejection::StateConflict:
            return "StateConflict";
    }
    // Only a value outside the enumerators reaches this line; it reads the same as a real
    // StateConflict.
    return "StateConflict";
}

}  // namespace

// Three kinds give their bare name, and a domain rejection wraps the inner one: a blocked cadence
// reads "Domain(CadenceBlocked)". The domain field is read only after the other kinds are ruled
// out.
std::string debug_string(const GuidedWeaponRejection& rejection) {
    switch (rejection.kind) {
        case GuidedWeaponRejection::Kind::NoTarget:
            return "NoTarget";
        case GuidedWeaponRejection::Kind::InvalidTarget:
            return "InvalidTarget";
        case GuidedWeaponRejection::Kind::MatchComplete:
            return "MatchComplete";
        case GuidedWeaponRejection::Kind::Domain:
            break;
    }
    return "Domain(" + std::string(rejection_name(rejection.domain)) + ")";
}

// Returns a view of a literal, so nothing is allocated. A value outside the enumerators falls
// through to the last line and reads as LifetimeOrRange.
std::string_view debug_string(GuidedRetirementReason reason) {
    switch (reason) {
        case GuidedRetirementReason::LifetimeOrRange:
            return "LifetimeOrRange";
        case GuidedRetirementReason::UnarmedContact:
            return "UnarmedContact";
        case GuidedRetirementReason::ArmedContact:
            return "ArmedContact";
        case GuidedRetirementReason::FlareIntercept:
            return "FlareIntercept";
    }
    return "LifetimeOrRange";
}

// The first five kinds have a fixed sentence. The others hand over to the text of the error they
// carry, reading only the member that matches the kind, so a new wrapping kind needs its own case
// here.
std::string to_string(const GuidedWeaponWorldUpdateError& error) {
    using Kind = GuidedWeaponWorldUpdateError::Kind;
    switch (error.kind) {
        case Kind::MissingPlayer:
            return "guided weapon player is missing";
        case Kind::MissingStrategicShip:
            return "guided weapon strategic ship is missing";
        case Kind::InvalidLaunchFrame:
            return "guided launch frame is invalid";
        case Kind::InvalidProjectileBody:
            return "guided projectile body identity is invalid";
        case Kind::TimelineOverflow:
            return "guided weapon timeline overflowed";
        case Kind::Simulation:
            return error.simulation.message();
        case Kind::Arena:
            return arena_data::to_string(error.arena);
        case Kind::Fleet:
            return pg::to_string(error.fleet);
        case Kind::Match:
            return pg::to_string(error.match);
        case Kind::Guided:
            // Wrapped in a string because this function returns an owned text, whatever form the
            // inner call gives.
            return std::string(pg::to_string(error.guided));
        case Kind::Combat:
            return std::string(message(error.combat));
        case Kind::DecoyFlare:
            return to_string(error.flare);
        case Kind::Physical:
            return to_string(error.physical);
        // Host leaves the switch so that the function ends in a return on every path. A kind
        // without a case would also end up there and be described by the host member.
        case Kind::Host:
            break;
    }
    return std::string(drav_host_api::message(error.host));
}

}  // namespace drav_runtime
