#include "data/DataError.h"
