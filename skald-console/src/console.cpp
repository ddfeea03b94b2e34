#include "skald/console.hpp"
