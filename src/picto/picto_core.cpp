// Camera geometry routines (implemented with the rest of the library).
#include "picto/picto_core.h"
