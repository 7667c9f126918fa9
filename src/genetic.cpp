#include "genetic.hpp"
