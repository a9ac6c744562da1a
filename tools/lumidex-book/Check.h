// Checking a book before it ships.
#pragma once

#include <string>
#include <vector>

#include "Book.h"

namespace lumidex::book {

// Every problem of the mounted book, one line each: configuration files that are missing or
// do not parse, variables that loop or whose expansion passes its bound (at load or in any
// file the viewer would serve), story pages, toolbar images, form pages and additional pages
// that do not exist, and toolbar images and the logo that the viewer would refuse (corrupt,
// or past the picture size rule).
std::vector<std::string> CheckBook(const TBookFile& book);

}  // namespace lumidex::book
