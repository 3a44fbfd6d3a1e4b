#include "app/core/Assemble.h"

namespace orbelune {

void AssembleWorkspace(Workspace&) {}

}  // namespace orbelune
