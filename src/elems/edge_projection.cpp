/*
 * Sends an edge to the projection kernel compiled for its power tag.
 */
#include "elems/edge_projection.hpp"

#include "elems/projection_kernels.hpp"

namespace tvx {

void project_edge(Edge& edge, ExMat& g) {
  with_power(edge.power_tag, [&](auto P) { ProjectionKernels<P>::edge(edge, g); });
}

}  // namespace tvx
