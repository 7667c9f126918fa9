// The stop signals of a run: a SIGINT, SIGTERM or SIGHUP sets the flag of the token the library's
// calls are given, whose long loops (moves, the ranking, the generations) look at it between
// batches of work, so the run stops within a fraction of a second and writes the best alignment
// found so far; while the inputs are read, a signal ends the run. A second signal ends the process
// at once, with exit status 128 + its number, after removing every temporary output file
// (output.hpp).
#pragma once

#include "base/kovra.hpp"

namespace kovra {

// Installs the handlers of the three stop signals (unblocked on the calling thread, the flags
// cleared) and ignores SIGPIPE (a reader of standard output that went away only stops the
// printing) and SIGXFSZ (a file-size limit is a failed write with a message). The first signal prints, at once, on standard error
// "Stopping after the current step; the best alignment so far will be written (signal again to
// stop now)".
void stop_catch_signals();
// The number of the first stop signal, 0 while none came.
int stop_signal();
// Blocks the stop signals on the calling thread (until stop_catch_signals) and returns the
// number of the first stop signal, 0 when none came: the run's last word on how it ends, taken
// once its final files are staged. A signal that was on its way counts (and is announced); one
// sent later is never handled but still sets the exit status (stop_late), so a run that prints
// the stop message, or is sent a stop signal before it ends, ends with 128 + N.
int stop_hold();
// After stop_hold: the number of a stop signal that came since (taken, so never handled), 0
// while none did.
int stop_late();
// The token the library's calls are given: the flag the first stop signal sets (to its number). The file readers look at its flag at every block they read
// and throw "Stopped by signal N before the search began: ..." (exit status 128 + N): for the
// phases in which the run has nothing to write yet, the run hands it to the readers of its inputs.
stop_token stop_token_of_signals();

}  // namespace kovra
