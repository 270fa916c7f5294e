// The boundary projections of one edge or face of power P (elems/edge_projection.hpp,
// elems/face_projection.hpp), one family compiled once per power: the definitions are in
// elems/edge_projection_impl.hpp and elems/face_projection_impl.hpp, elems/power_p<P>.cpp
// instantiates them, and `project_edge` / `project_face` call the one of the record's power tag
// through `with_power` (base/power.hpp).
#pragma once

#include "base/power.hpp"
#include "elems/edge.hpp"
#include "elems/face.hpp"
#include "tape/arena.hpp"

namespace tvx {

template <int P>
struct ProjectionKernels {
  static void edge(Edge& edge, ExMat& g);
  static void face(Face& face, ExMat& g);
};

#define TVX_PROJECTION_KERNELS_EXTERN(P) extern template struct ProjectionKernels<P>;
TVX_EACH_POWER(TVX_PROJECTION_KERNELS_EXTERN)
#undef TVX_PROJECTION_KERNELS_EXTERN

}  // namespace tvx
