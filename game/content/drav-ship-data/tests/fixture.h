#pragma once
// A small admissible manifest built in code, and the helpers that keep it admissible while a
// test changes one thing: the collision product's radius and identity, and the artifact identity.

#include <string>

#include "json_builder.h"

namespace ship_test {

// Three nodes (root, an articulated cannon node, the cockpit interior), three render resources,
// four modules, one joint, two sockets, eleven anchors, one actuator, one destruction component.
J fixture_manifest();

// The rocket pod as a second destruction component (mask 4 on the root node).
J rocket_pod_component();

// The fixture without its cannon: no articulated node, no joint, no plasma muzzles; the rocket
// pod is the one destruction component.
void remove_cannon(J& manifest);

// Recomputes "productIdentity" from the collision product as it stands.
void reidentify(J& manifest);
// Recomputes the shield radius from the shapes, then the product identity.
void reradius(J& manifest);
// Sets "artifactID" to the identity of the document's content and returns the text.
std::string seal(J manifest);

// The manifest text unchanged (for rows whose check precedes the identity comparison).
inline std::string text(const J& manifest) {
    return manifest.dump();
}

}  // namespace ship_test
