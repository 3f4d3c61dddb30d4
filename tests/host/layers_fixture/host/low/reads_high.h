#pragma once

#include "host/high/top.h"
