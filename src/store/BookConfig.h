// Reading a book's configuration files from its system store.
#pragma once

#include <memory>
#include <string_view>

#include "model/Story.h"
#include "model/Variables.h"
#include "store/MFS.h"

namespace lumidex {

// The story of the book: always the file \Story.xml of the store (storyName, the book
// description's Story attribute, is not used). Throws EMFSError "File \"%s\" not found" when
// it is missing and the markup reader's errors when it is malformed.
std::unique_ptr<TStory> LoadStory(TMFS& store, std::string_view storyName);

// The variables defined by the file fileName of the store; none when the store has no such
// file. Dollar signs that start a value are stripped.
std::unique_ptr<TVariables> LoadVariables(TMFS& store, std::string_view fileName);

}  // namespace lumidex
