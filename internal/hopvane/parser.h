// The old public path, kept so that code outside the tree still builds.
#pragma once

#include "hopvane/names/parser.h"
