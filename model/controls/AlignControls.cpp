#include "model/controls/Controls.h"

namespace orbelune::controls {

using namespace form;

void createAlignControls(Form&) {}

}  // namespace orbelune::controls
