// Shared helpers of the presentation maths and scene files.
#pragma once
#include "present/scene/presentation.h"

namespace pres {

bool fin(double v);
// A valid pose, stored with its quaternion normalised.
bool pose_copy(const PresentationPose* in, PresentationPose* out);
void quat_rotate(double w, double x, double y, double z, const double v[3], double out[3]);
// a at t = 0, b at t = 1, spherical in between.
PresentationPose pose_mix(const PresentationPose& a, const PresentationPose& b, double t);
// Finite, with a determinant above 1e-12.
bool view_linear_valid(const double m[9]);

}  // namespace pres
