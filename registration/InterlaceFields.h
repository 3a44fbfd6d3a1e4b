#pragma once
#include "sources/InterlaceFields.h"
