#pragma once
// The error boxes the plug-in shows, answered as the person at the station
// answers them: OK on each. On Windows a line whose closing call fails waits
// for its box; elsewhere the errors go to the standard error and there is
// never a box to answer.

namespace ormisto::test {

// Presses OK on every error box this process shows now.
void AnswerErrorBoxes();

}  // namespace ormisto::test
