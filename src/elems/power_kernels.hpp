// The families of per-power kernels of elems (base/power.hpp; the rules `TetRuleOf` are
// instantiated apart, in base/tet_rule.cpp), with their definitions, for the per-power sources:
// elems/power_p<P>.cpp instantiates the cell system and boundary projection kernels of its P
// (TVX_POWER_KERNELS), elems/fields_p<P>.cpp the field kernels (TVX_FIELD_KERNELS; apart, see
// elems/cell_kernels.hpp). So every kernel is compiled once and the sources compile in parallel.
#pragma once

#include "elems/cell_kernels_impl.hpp"
#include "elems/edge_projection_impl.hpp"
#include "elems/face_projection_impl.hpp"
#include "elems/field_kernels_impl.hpp"

#define TVX_POWER_KERNELS(P)           \
  template struct tvx::CellKernels<P>; \
  template struct tvx::ProjectionKernels<P>;

#define TVX_FIELD_KERNELS(P) template struct tvx::FieldKernels<P>;
