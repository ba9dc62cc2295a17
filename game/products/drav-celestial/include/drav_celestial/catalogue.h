#pragma once
// The three named sky presets.

#include "drav_celestial/model.h"

namespace drav_celestial::catalogue {

CelestialEnvironment titans_veil();
CelestialEnvironment cinder_eclipse();
CelestialEnvironment orbital_foundry();

}  // namespace drav_celestial::catalogue
