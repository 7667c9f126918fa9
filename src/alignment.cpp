#include "alignment.hpp"
