/*
 * Sends a face to the projection kernel compiled for its power tag.
 */
#include "elems/face_projection.hpp"

#include "elems/projection_kernels.hpp"

namespace tvx {

void project_face(Face& face, ExMat& g) {
  with_power(face.power_tag, [&](auto P) { ProjectionKernels<P>::face(face, g); });
}

}  // namespace tvx
