#include "graph.hpp"
