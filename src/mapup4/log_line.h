// The run's log on standard output, one line per map.
#pragma once

#include "error/outcome.h"

// Writes out the line just ended on standard output, so that the log of a
// run is always as far as the run: a killed run has logged every map it
// finished. A standard output that cannot take it fails the run (DB (5)),
// since a run whose log is lost must not pass for a good one.
Outcome FlushLine();
