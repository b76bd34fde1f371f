#pragma once
#include "plugin/p.h"
