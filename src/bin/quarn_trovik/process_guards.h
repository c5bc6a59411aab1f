#pragma once
// The two ends of the program a failure may escape at, turned into the start-up failure's exit
// code 101 with a sentence on standard error, as for any failure the program cannot go on from.
//
// The libraries the program links start before main(): the window's web engine reserves a large
// part of the address space as it loads, in the command mode too, and where it cannot (a limit
// set with `ulimit -v`) it stops the process with an illegal instruction. From the program's own
// first step on, before any library starts, such a stop ends the program with the start-up
// failure's exit code 101 and a sentence instead.

namespace quarn::trovik_main {

// Called first in main(): the libraries have started, and a later illegal instruction is no
// longer one of theirs.
void end_load_guard();

// A failure that escaped every handler (an exception out of a thread, a thread that could not be
// made where no caller can take the error) ends the program with 101 and a sentence naming it,
// and the address-space limit when one is set, instead of an abort.
void exit_on_escaped_failure();

}  // namespace quarn::trovik_main
