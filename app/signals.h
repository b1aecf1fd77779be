// Interrupt and termination signals end the application the way a quit asked for by the system
// does, in order: their handler only writes a byte into a pipe whose reading end the message
// loop watches, and the quit runs from there on the main thread. A closed pipe or socket that
// the program writes to is an error of that write, never a signal that ends the process.
#pragma once

namespace zub {

// Installs the handlers of SIGINT and SIGTERM (replacing any, the toolkit's included) and
// ignores SIGPIPE. Answers the pipe's reading end, or -1 when no pipe could be made (the
// signals then keep their former handlers). Installing again answers the same pipe.
int signals_install();
// Puts the former handlers back and closes the pipe.
void signals_remove();
// Reads what the pipe holds: whether a signal arrived since the last call.
bool signals_consume(int fd);

}  // namespace zub
