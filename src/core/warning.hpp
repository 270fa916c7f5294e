// A call that did what it was asked but fell short of the result the caller asked for (a solve
// that stopped above its tolerance) returns a Warning. The binding layer turns a non-empty one
// into a Python RuntimeWarning, issued through the interpreter's warnings machinery after the
// call has released its object; the call itself returns None.
#pragma once

#include <string>

namespace tvx {

struct Warning {
  std::string text;  // empty: the call reached what was asked, nothing to say
};

}  // namespace tvx
