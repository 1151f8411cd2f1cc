#pragma once
// Seeded randomness: a hash for position-dependent features (the same point
// always gives the same value, whatever is asked first) and a generator for
// measurement noise.
#include <cmath>
#include <cstdint>

namespace sim {

inline uint64_t Mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline uint64_t HashCell(uint64_t seed, uint64_t salt, int64_t ix, int64_t iy) {
  return Mix64(seed ^ Mix64(salt ^ Mix64(static_cast<uint64_t>(ix) ^ Mix64(static_cast<uint64_t>(iy)))));
}

// [0, 1)
inline double UnitOf(uint64_t hash) { return static_cast<double>(hash >> 11) * (1.0 / 9007199254740992.0); }

// Smooth value noise in [-1, 1], one lattice point per unit.
inline double ValueNoise(uint64_t seed, uint64_t salt, double x, double y) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  auto at = [&](int64_t cx, int64_t cy) { return 2 * UnitOf(HashCell(seed, salt, cx, cy)) - 1; };
  const double a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed = 1) : state_(seed) {}
  void Reseed(uint64_t seed) { state_ = seed; }
  uint64_t Next() { return Mix64(state_++); }
  double Uniform() { return UnitOf(Next()); }
  // Standard normal (Box-Muller), independent of the standard library's
  // distributions so that a seed gives the same values everywhere.
  double Gaussian() {
    double u = Uniform();
    if (u < 1e-300) u = 1e-300;
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * Uniform());
  }

 private:
  uint64_t state_;
};

}  // namespace sim
