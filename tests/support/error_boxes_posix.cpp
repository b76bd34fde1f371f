#include "error_boxes.h"

namespace ormisto::test {

void AnswerErrorBoxes() {}

}  // namespace ormisto::test
