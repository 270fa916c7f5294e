// The dof blocks of an edge or a face as the boundary embedding and the value refresh read them:
// its own H1 and Nedelec blocks, sized by its power, and its outer ranges, whose values its
// projection and its samplers read as `outer_values`: an edge's two end vertices (key vertex i,
// then j); a face's three vertices, then the H1 blocks of its three edges, then their Nedelec
// blocks (each in the face's key order).
#pragma once

#include <array>
#include <cstdint>

#include "algebra/dof_range.hpp"
#include "base/power.hpp"
#include "elems/edge.hpp"
#include "elems/face.hpp"

namespace tvx {

struct EntityBlocks {
  std::int32_t h1;     // dofs of the own H1 block
  std::int32_t ned;    // dofs of the own Nedelec block
  std::int32_t outer;  // dofs of the outer ranges together
};

inline EntityBlocks entity_blocks(const Edge& e) {
  const Power p = power_of(e);
  return {p.edge_h1_dofs(), p.edge_ned_dofs(), p.edge_outer_dofs()};
}

inline EntityBlocks entity_blocks(const Face& f) {
  const Power p = power_of(f);
  return {p.face_h1_dofs(), p.face_ned_dofs(), p.face_outer_dofs()};
}

inline std::array<DofRange, 2> outer_ranges(const Edge& e) { return e.end_dofs; }

inline std::array<DofRange, 9> outer_ranges(const Face& f) {
  return {f.vertex_dofs[0],   f.vertex_dofs[1],   f.vertex_dofs[2],
          f.edge_h1_dofs[0],  f.edge_h1_dofs[1],  f.edge_h1_dofs[2],
          f.edge_ned_dofs[0], f.edge_ned_dofs[1], f.edge_ned_dofs[2]};
}

}  // namespace tvx
