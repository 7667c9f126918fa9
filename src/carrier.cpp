#include "carrier.hpp"
