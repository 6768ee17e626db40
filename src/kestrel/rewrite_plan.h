// A rewrite about to be made: what its places hold, what the pass over the
// file found, and the ID to write.
#pragma once

#include <string>

#include "kestrel/find_and_hash.h"
#include "kestrel/place_search.h"

namespace zu::kestrel {

struct rewritePlan {
  std::string newID;
  placeSearch places;      // what every place holds now
  foundPlaces found;       // the places, the hash and the window it left out
  bool finishing = false;  // whether it finishes a rewrite that its record vouches for
};

}  // namespace zu::kestrel
