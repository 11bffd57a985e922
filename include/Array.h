// A Collection that starts out holding four elements and grows by four; its
// owners usually set the size and growth rules they want right away.
#ifndef TAMBLO_ARRAY_H
#define TAMBLO_ARRAY_H

#include "Collection.h"

template <class T>
class Array : public Collection<T> {
 public:
  Array() : Collection<T>(4, 4) {}
};

#endif
