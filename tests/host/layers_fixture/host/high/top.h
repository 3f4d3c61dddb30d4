#pragma once

#include "host/low/base.h"
