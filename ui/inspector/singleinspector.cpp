// The single-object inspector window ("singleinspector", nobox).
#include "ui/inspector/jinspector.h"

namespace zub::inspector {

void singleinspector_initclass() {}

}  // namespace zub::inspector
