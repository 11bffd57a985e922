// One name of a command-line option and the position of that option in the
// option table of Options; an option has one entry per name.
#ifndef TAMBLO_OPTION_LIST_H
#define TAMBLO_OPTION_LIST_H

#include <memory>

#include "tamblo_export.h"

class TAMBLO_API option_list {
 public:
  option_list();
  option_list(const char* name, int index);
  option_list(const option_list& other);
  option_list& operator=(const option_list& other);
  ~option_list();

  void setName(const char* text);
  const char* getName() const;
  void setIndex(int value);
  int getIndex() const;

 private:
  std::unique_ptr<char[]> name;
  int index;
};

// Orders option names byte by byte, case-sensitive, for qsort and bsearch:
// a and b point to option_list pointers. A missing name counts as "".
TAMBLO_API int optionListCompare(const void* a, const void* b);

#endif
