#include "data/DataControl.h"
