#pragma once
// The synthetic sample: a terraced substrate partly covered by a grainy film,
// a few particles on top, an optional tilt, and two fields that only long-
// range probes see (magnetic-like stripe domains and the surface potential).
// Coordinates and heights are nanometres in the sample's own frame; the
// same seed always gives the same sample.
#include <cstdint>

namespace sim {

struct SurfaceSettings {
  double fieldNm = 20000;  // scanner field, used to spread the particles over it
  bool terraces = true;
  double terraceStepNm = 1.2;
  double terraceWidthNm = 2800;
  double terraceAngleDeg = 25;
  bool grains = true;
  double grainSizeNm = 450;
  double grainHeightNm = 10;
  double filmCoverage = 0.55;  // fraction of the area under the grainy film
  int particleCount = 12;      // particles expected in the scanner field
  double particleRadiusNm = 150;
  // Particles are flattened domes this tall, so that they stand out of the
  // film without swamping its relief in a picture's colour range.
  double particleHeightNm = 12;
  double tiltX = 0.0015;  // nm of height per nm along X
  double tiltY = -0.0008;
  double domainPeriodNm = 900;
};

enum class Material : uint8_t { Substrate, Film, Particle };

struct SurfacePoint {
  double heightNm = 0;
  Material material = Material::Substrate;
  double friction = 1;       // relative friction coefficient
  double phaseShiftDeg = 0;  // tapping phase contrast of the material
  double potentialV = 0;     // contact potential
};

class SurfaceModel {
 public:
  SurfaceModel(const SurfaceSettings& settings, uint64_t seed);

  double Height(double xNm, double yNm) const { return At(xNm, yNm).heightNm; }
  SurfacePoint At(double xNm, double yNm) const;
  // Stripe domains in [-1, 1] that a lifted probe feels.
  double DomainField(double xNm, double yNm) const;

 private:
  struct Grain {
    double dome = 0;  // 0 on a grain boundary, up to 1 in a grain's middle
    uint64_t id = 0;
  };
  double TerraceHeight(double x, double y) const;
  double FilmMask(double x, double y) const;
  Grain GrainAt(double x, double y) const;
  double GrainScale(uint64_t id) const;
  double Underlying(double x, double y, Material& material, uint64_t& grainId) const;

  SurfaceSettings s_;
  uint64_t seed_;
  double cosTerrace_, sinTerrace_;
  double particleCell_;
};

}  // namespace sim
