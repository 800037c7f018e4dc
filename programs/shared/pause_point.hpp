// Where a test holds a run at a step that an attacker would race (a folder
// swapped for a link while a result is written, a signal between two moves),
// so that the race is played the same way every time. With
// RINGPACK_PAUSE_AT=STEP:FIFO in the environment, each time the run reaches
// STEP it opens the named pipe FIFO for reading and waits until the test has
// opened it for writing and closed it again. Without it, as in every real
// run, a step costs one look at the environment and does nothing.
#pragma once

#include <string_view>

namespace ring {

void pause_point(std::string_view step);

}  // namespace ring
