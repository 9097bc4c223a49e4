#pragma once
// What the engine needs of each genome kind beyond its type: the values fed
// to the genome digest (`feed`) and the number of genes (`length_of`). Each
// kind's pair of overloads lives in its own namespace so that argument-
// dependent lookup finds it.
#include <cstddef>

#include "engine/info.hpp"
