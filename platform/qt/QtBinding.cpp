#include "platform/qt/QtBinding.h"
