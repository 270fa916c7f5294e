// The model: the mesh as entity records, the constants, the load groups, the known values, the
// global system and the dof counters. Every Nexus method works on this record.
//
// The collections keep their size from construction on: no method adds or removes a vertex,
// edge, face or cell. Edges and faces are stored under their keys exactly as given; nothing
// sorts them (see elems/edge.hpp, elems/face.hpp and the local order in elems/cell.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algebra/spr.hpp"
#include "core/hash.hpp"
#include "elems/cell.hpp"
#include "elems/consts.hpp"
#include "elems/edge.hpp"
#include "elems/face.hpp"
#include "elems/load_map.hpp"
#include "elems/vertex.hpp"
#include "points/point.hpp"

namespace tvx {

struct Nexus {
  std::vector<Vertex> vertices;  // index = vertex number
  HashMap<EdgeKey, Edge> edge_map;
  HashMap<FaceKey, Face> face_map;
  std::vector<Cell> cells;       // index = cell number
  Consts consts;                 // c_ec, c_ecm: identity; mulc: 1.0
  LoadMap forces;                // 1 x 3 loads; group 0: zero
  LoadMap moments;               // 3 x 3 loads; group 0: zero
  std::vector<double> known;     // value of known dof d at position -d; position 0 unused
  Spr matrix;                    // global matrix of the free dofs
  std::vector<double> rhs;       // global right-hand side
  std::vector<double> solution;  // global solution, also the starting guess of a solve
  std::int32_t free_count = 0;   // next free dof number = free dofs numbered so far
  std::int32_t known_next = -1;  // next known dof number = -1 - (known dofs numbered so far)
};

// A mesh key as failure texts show it: "(i, j)" or "(i, j, k)".
template <std::size_t N>
std::string key_name(const std::array<std::int32_t, N>& key) {
  std::string s = "(";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) s.append(", ");
    s.append(std::to_string(key[i]));
  }
  s.push_back(')');
  return s;
}

// The mesh as the constructor receives it.
using EdgeSpec = HashMap<EdgeKey, std::int32_t>;  // key -> power
// key -> (power, a set of numbers that is not read)
using FaceSpec = HashMap<FaceKey, std::pair<std::int32_t, HashSet<std::int32_t>>>;
using CellSpec = std::pair<std::array<std::int32_t, 4>, std::int32_t>;  // vertex tuple, power

// Nexus(pts, edges, faces, cells). Checks, in this order: every edge (in the map's order: its
// vertex numbers i then j, then its power), every face (i, j, k, then its power), every cell in
// list order (i0..i3, then its power). A vertex number v fails unless 0 <= v < pts.size(), with
// the index failure showing v widened with its sign and read unsigned (-1 shows as 2^64 - 1). A
// power outside 2..10 fails with "undefined edge power!" for an edge or a face and "undefined
// element power!" for a cell. Nothing else is checked. A failure builds nothing.
Nexus new_nexus(std::vector<Point3> pts, const EdgeSpec& edges, const FaceSpec& faces,
                const std::vector<CellSpec>& cells);

}  // namespace tvx
