#include "data/TeamDatabase.h"
