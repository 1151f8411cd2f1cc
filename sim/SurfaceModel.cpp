/*
 * Computes the sample at a point on demand from hashes of the seed and cell coordinates, so no
 * height map is stored and the order of queries does not matter. At builds up the terraces and the
 * film, lets a particle replace them where it stands higher, and adds the tilt last. The material
 * that ends up on top then sets friction, phase shift and potential. DomainField is separate and
 * does not affect the height.
 */
#include "sim/SurfaceModel.h"

#include <algorithm>
#include <cmath>

#include "sim/Random.h"

namespace sim {

namespace {

// Each salt gives a feature its own random stream; with a shared one, grains and particles in
// equally numbered cells would draw the same hash.
enum Salt : uint64_t { kMeander = 11, kFilm = 12, kGrain = 13, kGrainHeight = 14, kParticle = 15, kDomain = 16 };

constexpr double kPi = 3.141592653589793;
// Particles appear in this share of their cells, so they do not form a grid.
constexpr double kParticleChance = 0.8;

double SmoothStep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace

// The particle cell is sized so that cells in the field times the chance give the wanted count:
// for 12 particles in 20000 nm the side is about 5164 nm, which makes 15 cells, and 15 * 0.8 = 12.
// A count of 0 or less leaves the cell at 0, which turns particles off.
SurfaceModel::SurfaceModel(const SurfaceSettings& settings, uint64_t seed)
    : s_(settings),
      seed_(seed),
      cosTerrace_(std::cos(settings.terraceAngleDeg * kPi / 180)),
      sinTerrace_(std::sin(settings.terraceAngleDeg * kPi / 180)),
      particleCell_(settings.particleCount > 0
                        ? settings.fieldNm * std::sqrt(kParticleChance / settings.particleCount)
                        : 0) {
  // These three are divisors later on, so they are kept at 1 nm or more.
  s_.terraceWidthNm = std::max(s_.terraceWidthNm, 1.0);
  s_.grainSizeNm = std::max(s_.grainSizeNm, 1.0);
  s_.domainPeriodNm = std::max(s_.domainPeriodNm, 1.0);
}

double SurfaceModel::TerraceHeight(double x, double y) const {
  if (!s_.terraces) return 0;
  const double w = s_.terraceWidthNm;
  // Step edges meander instead of running straight.
  const double meander = 0.15 * w * ValueNoise(seed_, kMeander, x / (1.3 * w), y / (1.3 * w));
  // With the default 2800 nm width and 1.2 nm step, 6000 nm across the terraces without meander is
  // 2.14 widths, so level 2 and 2.4 nm. Floor also steps down properly below zero: -100 nm gives
  // level -1.
  return s_.terraceStepNm * std::floor((x * cosTerrace_ + y * sinTerrace_ + meander) / w);
}

double SurfaceModel::FilmMask(double x, double y) const {
  if (!s_.grains) return 0;
  const double n = 0.7 * ValueNoise(seed_, kFilm, x / 5000, y / 5000) +
                   0.3 * ValueNoise(seed_, kFilm + 100, x / 1700, y / 1700);
  // More coverage lowers the threshold: 0.55 gives -0.045, so the film's edge fades in while the
  // noise goes from -0.105 to 0.015.
  const double threshold = (0.5 - std::clamp(s_.filmCoverage, 0.0, 1.0)) * 0.9;
  return SmoothStep(threshold - 0.06, threshold + 0.06, n);
}

SurfaceModel::Grain SurfaceModel::GrainAt(double x, double y) const {
  const double size = s_.grainSizeNm;
  const double gx = x / size, gy = y / size;
  const auto cx = static_cast<int64_t>(std::floor(gx)), cy = static_cast<int64_t>(std::floor(gy));
  // Nearest and second nearest seed by squared distance; only those two
  // need a square root.
  double f1 = 1e60, f2 = 1e60;
  uint64_t id = 0;
  // Each cell holds one jittered seed, so the nearest may lie in a neighbouring cell and all nine
  // are searched.
  for (int64_t dy = -1; dy <= 1; ++dy) {
    for (int64_t dx = -1; dx <= 1; ++dx) {
      const uint64_t h = HashCell(seed_, kGrain, cx + dx, cy + dy);
      const double ex = static_cast<double>(cx + dx) + UnitOf(h) - gx;
      const double ey = static_cast<double>(cy + dy) + UnitOf(Mix64(h)) - gy;
      const double d = ex * ex + ey * ey;
      if (d < f1) {
        // The former nearest seed becomes the second nearest; its distance is needed to find the
        // groove.
        f2 = f1;
        f1 = d;
        id = h;
      } else if (d < f2) {
        f2 = d;
      }
    }
  }
  f1 = std::sqrt(f1);
  f2 = std::sqrt(f2);
  // Rounded caps: highest near the grain's seed, sloping into the grooves
  // along the boundaries.
  Grain grain;
  // On a boundary both seeds are equally far, so f2 - f1 and the dome are 0. At a seed whose
  // neighbour is at least 0.35 cells away the dome is 1.
  grain.dome = SmoothStep(0.0, 0.35, f2 - f1) * (1 - 0.6 * f1 * f1);
  grain.id = id;
  return grain;
}

// Depends on the id alone, so a whole grain shares one scale, from 0.55 to 1.45 as the unit value
// goes from 0 to 1.
double SurfaceModel::GrainScale(uint64_t id) const { return 0.55 + 0.9 * UnitOf(Mix64(id ^ kGrainHeight)); }

double SurfaceModel::Underlying(double x, double y, Material& material, uint64_t& grainId) const {
  double h = TerraceHeight(x, y);
  material = Material::Substrate;
  grainId = 0;
  const double mask = FilmMask(x, y);
  if (mask > 0) {
    const Grain grain = GrainAt(x, y);
    const double thickness = s_.grainHeightNm * (0.35 + 0.65 * grain.dome * GrainScale(grain.id));
    h += mask * thickness;
    // The height blends in across the film's edge, but the material has to switch at one point,
    // here at half the mask.
    if (mask > 0.5) {
      material = Material::Film;
      grainId = grain.id;
    }
  }
  return h;
}

SurfacePoint SurfaceModel::At(double x, double y) const {
  SurfacePoint p;
  uint64_t grainId = 0;
  double h = Underlying(x, y, p.material, grainId);

  if (particleCell_ > 0) {
    const auto cx = static_cast<int64_t>(std::floor(x / particleCell_));
    const auto cy = static_cast<int64_t>(std::floor(y / particleCell_));
    const uint64_t hash = HashCell(seed_, kParticle, cx, cy);
    if (UnitOf(hash) < kParticleChance) {
      const double size = 0.6 + 0.8 * UnitOf(Mix64(hash + 1));
      const double r = s_.particleRadiusNm * size;
      const double height = s_.particleHeightNm * size;
      // While the radius is at most a quarter of the cell, this margin keeps the particle inside
      // its own cell, so looking at one cell is enough.
      const double margin = std::min(2 * r, 0.25 * particleCell_);
      const double span = particleCell_ - 2 * margin;
      const double px = (static_cast<double>(cx) * particleCell_) + margin + span * UnitOf(Mix64(hash + 2));
      const double py = (static_cast<double>(cy) * particleCell_) + margin + span * UnitOf(Mix64(hash + 3));
      const double ex = x - px, ey = y - py;
      const double rho2 = ex * ex + ey * ey;
      if (rho2 < r * r) {
        Material under;
        uint64_t unused;
        // The dome rests on the surface under its centre, so its shape does not follow the relief
        // below it.
        const double top = Underlying(px, py, under, unused) + height * std::sqrt(1 - rho2 / (r * r));
        if (top > h) {
          h = top;
          p.material = Material::Particle;
        }
      }
    }
  }

  p.heightNm = h + s_.tiltX * x + s_.tiltY * y;
  switch (p.material) {
    case Material::Substrate:
      p.friction = 1.0;
      p.phaseShiftDeg = 0;
      p.potentialV = 0;
      break;
    case Material::Film:
      p.friction = 0.6;
      p.phaseShiftDeg = -6;
      // Spreads the potential by grain around 0.1 V, from -0.025 to 0.225 V over the unit range.
      p.potentialV = 0.1 + 0.25 * (UnitOf(Mix64(grainId ^ kDomain)) - 0.5);
      break;
    case Material::Particle:
      p.friction = 1.8;
      p.phaseShiftDeg = 14;
      p.potentialV = 0.6;
      break;
  }
  return p;
}

double SurfaceModel::DomainField(double x, double y) const {
  const double period = s_.domainPeriodNm;
  // (0.8, 0.6) has length 1, so the period is the true distance across the stripes; the warp then
  // bends them.
  const double u = (x * 0.8 + y * 0.6) / period;
  const double warp = 3.0 * ValueNoise(seed_, kDomain, x / (2 * period), y / (2 * period));
  return std::sin(2 * kPi * u + warp);
}

}  // namespace sim
