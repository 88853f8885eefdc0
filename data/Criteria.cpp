#include "data/Criteria.h"
