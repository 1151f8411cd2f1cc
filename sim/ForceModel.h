#pragma once
// The cantilever in contact mode: bending against the tip-sample distance
// with a jump into contact on the way in and adhesion that holds the tip on
// the way out, so that approach and retract curves differ; and the
// photodetector signals that the bending and friction give.
#include <optional>

namespace sim {

struct ProbeSettings {
  double freeDeflection = 31000;  // deflection signal of the free cantilever
  double deflectionPerNm = 40;    // signal codes per nm of bending
  double jumpInNm = 4;            // distance at which the tip snaps onto the surface
  double pullOffNm = 25;          // how far adhesion stretches the contact on the way out
  double torsionCentre = 32900;   // torsion signal of the free cantilever
  double frictionCodes = 700;     // torsion of unit friction at light load
  double slopeCodes = 1500;       // torsion of a unit slope across the fast axis
};

class ForceModel {
 public:
  explicit ForceModel(const ProbeSettings& settings) : s_(settings) {}

  // Bending in nm (positive: the tip is pushed away from the sample) for the
  // undeflected tip `baseNm` above the surface. Advances the contact state.
  double Bend(double baseNm);
  bool InContact() const { return contact_; }
  void SetContact(bool contact) { contact_ = contact; }

  // Deflection signal of a bending, with the detector gain applied about the
  // middle of the range.
  double DeflectionSignal(double bendNm, double gain) const;
  // Base distance at which a contact-mode loop holds the deflection at
  // `setPoint`; none when the set point is not above the free signal (the
  // loop then pulls the tip away).
  std::optional<double> EquilibriumBase(double setPoint, double gain) const;
  // Torsion while sliding: friction grows with the load and changes sign
  // with the direction of motion; slopes twist the tip as well.
  double TorsionSignal(double friction, double bendNm, double direction, double slope, double gain) const;


 private:
  ProbeSettings s_;
  bool contact_ = false;
};

}  // namespace sim
