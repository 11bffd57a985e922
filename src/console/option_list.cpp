/*
 * Pairs one option name with the index of its record, so that several names can share a record,
 * and supplies the qsort comparison that orders such entries by name. Copies duplicate the text,
 * so each entry owns its own.
 */
#include "option_list.h"

#include <cstring>

#include "console/OwnedText.h"

using tamblo::detail::copyText;

option_list::option_list() : index(-1) {}

option_list::option_list(const char* name, int index) : name(copyText(name)), index(index) {}

option_list::option_list(const option_list& other)
    : name(copyText(other.name.get())), index(other.index) {}

option_list& option_list::operator=(const option_list& other) {
  if (this != &other) {
    name = copyText(other.name.get());
    index = other.index;
  }
  return *this;
}

option_list::~option_list() = default;

void option_list::setName(const char* text) { name = copyText(text); }

const char* option_list::getName() const { return name.get(); }

void option_list::setIndex(int value) { index = value; }

int option_list::getIndex() const { return index; }

namespace {

// qsort passes the address of an array element, and the elements are themselves pointers, hence
// the double indirection.
const char* nameOf(const void* entry) {
  const option_list* option = *static_cast<const option_list* const*>(entry);
  const char* name = option != nullptr ? option->getName() : nullptr;
  return name != nullptr ? name : "";
}

}  // namespace

int optionListCompare(const void* a, const void* b) { return std::strcmp(nameOf(a), nameOf(b)); }
