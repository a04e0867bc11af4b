// The model folder may use the resources below it: this include must be found.
#include "resources/geometry.h"
