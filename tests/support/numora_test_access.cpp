#include "numora_test_access.h"
