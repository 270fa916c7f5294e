/*
 * Defines `TetRuleOf<P>::rule()`, which returns power P's generated table, and instantiates
 * `TetRuleOf` once per power here, so this unit supplies every rule the header's extern
 * declarations refer to.
 */
#include "base/tet_rule.hpp"

#include "base/tet_rule_data.hpp"

namespace tvx {

// The if-constexpr chain chooses one table at compile time. The class's static_assert already
// limits P to 2..10, so the final branch is reached only for 10.
template <int P>
const TetRule<TetRuleOf<P>::N>& TetRuleOf<P>::rule() {
  using namespace tet_rule_tables;
  // clang-format off: a table, one power a line
  if constexpr (P == 2) return tet_rule_p2;
  else if constexpr (P == 3) return tet_rule_p3;
  else if constexpr (P == 4) return tet_rule_p4;
  else if constexpr (P == 5) return tet_rule_p5;
  else if constexpr (P == 6) return tet_rule_p6;
  else if constexpr (P == 7) return tet_rule_p7;
  else if constexpr (P == 8) return tet_rule_p8;
  else if constexpr (P == 9) return tet_rule_p9;
  else return tet_rule_p10;
  // clang-format on
}

#define TVX_TET_RULE_INSTANCE(P) template struct TetRuleOf<P>;
TVX_EACH_POWER(TVX_TET_RULE_INSTANCE)
#undef TVX_TET_RULE_INSTANCE

}  // namespace tvx
