// Growable array: the number of elements in use is kept apart from the
// storage, and the storage grows by a fixed step chosen by the owner rather
// than by doubling, so owners that know their sizes can keep copying rare.
#ifndef TAMBLO_COLLECTION_H
#define TAMBLO_COLLECTION_H

#include <algorithm>
#include <climits>
#include <memory>
#include <type_traits>
#include <utility>

#include "Diagnostic.h"

template <class T>
class Collection {
 public:
  Collection() = default;
  // Copies are deep: every allocated slot is copied, so the copy behaves
  // exactly like the original, also on growth at the end.
  Collection(const Collection& other);
  Collection(Collection&& other) noexcept;
  Collection& operator=(const Collection& other);
  Collection& operator=(Collection&& other) noexcept;
  ~Collection() = default;

  long getSize() const { return size; }
  long getAllocSize() const { return allocSize; }
  // Valid until the next operation that reallocates.
  T* getBase() { return elements.get(); }

  // Lets operator[] add one element at the index just past the end.
  void allowGrowth(int state) { growthAllowed = state != 0 ? 1 : 0; }
  void setGrowth(long amount) {
    if (amount > 0) growthAmount = amount;
  }
  // Largest allowed allocated size; 0 means no limit, negative values are ignored.
  void setSizeLimit(long limit) {
    if (limit >= 0) sizeLimit = limit;
  }
  long getSizeLimit() const { return sizeLimit; }

  void append(const T& element);
  T& operator[](int index);
  void setSize(long newSize);
  void setAllocSize(long newAlloc);
  void grow(long amount);
  void shrinkTo(long newAlloc);

 protected:
  long size = 0;
  long allocSize = 0;
  std::unique_ptr<T[]> elements;
  unsigned char growthAllowed = 0;
  long growthAmount = 8;
  long sizeLimit = 0;

 private:
  // Elements whose copies are plain byte copies: new storage need not be
  // value-initialised where it is about to be overwritten.
  static constexpr bool kPlainBytes =
      std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value;

  // New storage of exactly count elements, the first copied of them taken
  // from source and the rest value-initialised.
  static std::unique_ptr<T[]> storageFrom(const T* source, long copied, long count);
  // New storage of exactly newAlloc elements holding the first size elements.
  void reallocate(long newAlloc);
  void swap(Collection& other) noexcept;
};

template <class T>
Collection<T>::Collection(const Collection& other)
    : size(other.size),
      allocSize(other.allocSize),
      growthAllowed(other.growthAllowed),
      growthAmount(other.growthAmount),
      sizeLimit(other.sizeLimit) {
  if (allocSize > 0) elements = storageFrom(other.elements.get(), allocSize, allocSize);
}

template <class T>
Collection<T>::Collection(Collection&& other) noexcept {
  swap(other);
}

template <class T>
Collection<T>& Collection<T>::operator=(const Collection& other) {
  if (this == &other) return *this;
  if (allocSize != other.allocSize) {
    Collection copy(other);
    swap(copy);
    return *this;
  }
  // Storage of the same size is reused: copying every slot into it gives the
  // same result as a fresh copy without allocating again.
  std::copy(other.elements.get(), other.elements.get() + allocSize, elements.get());
  size = other.size;
  growthAllowed = other.growthAllowed;
  growthAmount = other.growthAmount;
  sizeLimit = other.sizeLimit;
  return *this;
}

template <class T>
Collection<T>& Collection<T>::operator=(Collection&& other) noexcept {
  if (this != &other) {
    Collection taken(std::move(other));
    swap(taken);
  }
  return *this;
}

template <class T>
void Collection<T>::swap(Collection& other) noexcept {
  std::swap(size, other.size);
  std::swap(allocSize, other.allocSize);
  std::swap(elements, other.elements);
  std::swap(growthAllowed, other.growthAllowed);
  std::swap(growthAmount, other.growthAmount);
  std::swap(sizeLimit, other.sizeLimit);
}

template <class T>
void Collection<T>::append(const T& element) {
  if (size == allocSize) {
    // The element may live in this array's own storage, which growing frees.
    T kept;
    kept = element;
    grow(growthAmount);
    elements[size] = std::move(kept);
  } else {
    elements[size] = element;
  }
  ++size;
}

template <class T>
T& Collection<T>::operator[](int index) {
  if (growthAllowed && index == size) {
    if (size == allocSize) grow(growthAmount);
    ++size;
    return elements[index];
  }
  if (index < 0 || index >= size) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: accessing invalid array location ",
                                   index, " Maximum is ", size - 1);
  }
  return elements[index];
}

template <class T>
void Collection<T>::setSize(long newSize) {
  // A negative size would let the next append write before the storage.
  if (newSize < 0) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error: cannot set a negative array size: ",
                                   newSize);
  }
  if (newSize > allocSize) grow(newSize - allocSize);
  size = newSize;
}

template <class T>
void Collection<T>::setAllocSize(long newAlloc) {
  if (newAlloc < size) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err,
                              "Error: cannot set allocated size smaller than actual size.");
  }
  if (newAlloc <= allocSize) {
    shrinkTo(newAlloc);
  } else {
    grow(newAlloc - allocSize);
    size = newAlloc;
  }
}

template <class T>
void Collection<T>::grow(long amount) {
  const long step = amount > 0 ? amount : growthAmount;
  // A step that would overflow the size exceeds every possible limit.
  if (step > LONG_MAX - allocSize || (sizeLimit != 0 && allocSize + step > sizeLimit)) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: Maximum size allowed for array exceeded.");
  }
  reallocate(allocSize + step);
}

template <class T>
void Collection<T>::shrinkTo(long newAlloc) {
  if (newAlloc < size) tamblo::Diagnostic::end(1);
  if (newAlloc > allocSize && sizeLimit != 0 && newAlloc > sizeLimit) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: Maximum size allowed for array exceeded.");
  }
  reallocate(newAlloc);
}

template <class T>
std::unique_ptr<T[]> Collection<T>::storageFrom(const T* source, long copied, long count) {
  if constexpr (kPlainBytes) {
    std::unique_ptr<T[]> storage(new T[count]);
    std::copy(source, source + copied, storage.get());
    std::fill(storage.get() + copied, storage.get() + count, T());
    return storage;
  } else {
    auto storage = std::make_unique<T[]>(count);
    std::copy(source, source + copied, storage.get());
    return storage;
  }
}

template <class T>
void Collection<T>::reallocate(long newAlloc) {
  std::unique_ptr<T[]> storage;
  if (newAlloc > 0) storage = storageFrom(elements.get(), size, newAlloc);
  elements = std::move(storage);
  allocSize = newAlloc;
}

#endif
