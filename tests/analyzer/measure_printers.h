/*
 * Prints both record types field by field when a gtest comparison fails; argument-dependent lookup
 * finds each overload, so it must stay in its type's namespace.
 */
#pragma once
// Readable failure output for the measurement records.
#include <ostream>

#include "analyzer/snapshot.h"

namespace quarn::report {
inline void PrintTo(const WorstFunction& w, std::ostream* os) {
  *os << "{" << w.name << " lines " << w.lines << " decisions " << w.decisions << "}";
}
}  // namespace quarn::report

namespace quarn::analyzer {
inline void PrintTo(const FileMeasure& m, std::ostream* os) {
  *os << "{lines " << m.lines << " nesting " << m.max_nesting << " decisions " << m.decisions
      << " own tests " << m.carries_own_tests << " worst ";
  // An empty optional prints as "none", never dereferenced.
  if (m.worst_function) {
    report::PrintTo(*m.worst_function, os);
  } else {
    *os << "none";
  }
  *os << "}";
}
}  // namespace quarn::analyzer
