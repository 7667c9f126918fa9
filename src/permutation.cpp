#include "permutation.hpp"
