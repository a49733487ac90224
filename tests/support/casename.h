// Value-parameterised cases carry a `name`: gtest shows that name where it
// would otherwise print the case's bytes. A test file brings it in with
// `using testkit::PrintTo;` in the namespace of its case types.
#pragma once

#include <ostream>
#include <string_view>

namespace velloran::testkit {

template <class Case>
  requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.name);
}

}  // namespace velloran::testkit
