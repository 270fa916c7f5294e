// Arguments whose values a call cannot use.
//
// A method body that checks the values it was given (the constants of set_consts must be finite)
// throws `InvalidValue` before it changes anything; the binding layer raises it as ValueError
// with its text. It derives from std::invalid_argument, which other C++ bindings (the test-only
// module's) also raise as ValueError.
#pragma once

#include <stdexcept>

namespace tvx {

// Exported like Failure (core/failure.hpp): the binding layer catches what the core throws.
class [[gnu::visibility("default")]] InvalidValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace tvx
