#pragma once
// Progress of an analysis leaves the engine through this interface; the desktop shell adapts
// its application handle to it and pushes each event to the user interface.
#include "report/command_records.h"

namespace quarn::analyzer {

class ProgressEmitter {
 public:
  virtual ~ProgressEmitter() = default;
  // Sends one "analysis-progress" event. A failed send is the emitter's to swallow: the
  // analysis goes on regardless.
  virtual void emit_progress(const report::AnalysisProgress& progress) = 0;
  // Sends one "analysis-warning" event: something the analysis leaves out, which the user is to
  // know of. Dropped unless an emitter takes it.
  virtual void emit_warning(const report::AnalysisWarning& /*warning*/) {}
};

// Drops every event.
class NoProgress final : public ProgressEmitter {
 public:
  void emit_progress(const report::AnalysisProgress&) override {}
};

}  // namespace quarn::analyzer
