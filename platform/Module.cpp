#include "platform/Module.h"
