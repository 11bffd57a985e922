// Growable array: the number of elements in use is kept apart from the
// storage, and the storage grows by a fixed step chosen by the owner rather
// than by doubling, so owners that know their sizes can keep copying rare.
//
// A few plain elements (as many as fit in the bytes of a pointer: up to eight
// bytes, four ints... ) are kept inside the object itself instead of in a heap
// block of their own: the bytes of a MIDI event are nearly always that few.
// Which of the two holds the elements follows from the allocated size alone,
// and the object stays movable byte for byte, as with a pointer.
#ifndef TAMBLO_COLLECTION_H
#define TAMBLO_COLLECTION_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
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
  ~Collection() { release(); }

  long getSize() const { return size; }
  long getAllocSize() const { return allocSize; }
  // Valid until the next operation that reallocates, or until the object is
  // moved while its elements are held inside it.
  T* getBase() { return isLocal(allocSize) ? localBase() : elements.heap; }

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
  // Storage of exactly count value-initialised elements, all in use.
  Collection(long count, long growth);

  // The place of the elements: a heap block of allocSize elements, or (see
  // isLocal) the elements themselves in the pointer's bytes.
  union Storage {
    T* heap;
    alignas(T*) unsigned char local[sizeof(T*)];
  };

  long size = 0;
  long allocSize = 0;
  Storage elements{nullptr};
  unsigned char growthAllowed = 0;
  long growthAmount = 8;
  long sizeLimit = 0;

 private:
  // Elements whose copies are plain byte copies: new storage need not be
  // value-initialised where it is about to be overwritten.
  static constexpr bool kPlainBytes =
      std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value;
  // How many elements the object holds itself: plain ones only, since they
  // need no constructor, destructor or fixed address of their own.
  // (The sizes of T and of a pointer are compared on purpose, also where T
  // is itself a pointer.)
  // NOLINTBEGIN(bugprone-sizeof-expression)
  static constexpr long kLocalCapacity =
      kPlainBytes && sizeof(T) <= sizeof(T*) && alignof(T) <= alignof(T*)
          ? static_cast<long>(sizeof(T*) / sizeof(T))
          : 0;
  // NOLINTEND(bugprone-sizeof-expression)

  static constexpr bool isLocal(long alloc) { return alloc > 0 && alloc <= kLocalCapacity; }
  T* localBase() { return std::launder(reinterpret_cast<T*>(elements.local)); }
  const T* localBase() const { return std::launder(reinterpret_cast<const T*>(elements.local)); }
  const T* base() const { return isLocal(allocSize) ? localBase() : elements.heap; }

  // New heap storage of exactly count elements, the first copied of them
  // taken from source and the rest value-initialised.
  static std::unique_ptr<T[]> storageFrom(const T* source, long copied, long count);
  // Makes the local storage hold count value-initialised elements, the first
  // copied of them taken from source (which must not overlap it).
  void fillLocal(const T* source, long copied, long count);
  // Storage of exactly newAlloc elements holding the first size elements.
  void reallocate(long newAlloc);
  // Frees a heap block; the storage is then empty.
  void release();
  void swap(Collection& other) noexcept;
};

template <class T>
Collection<T>::Collection(const Collection& other)
    : size(other.size),
      allocSize(other.allocSize),
      growthAllowed(other.growthAllowed),
      growthAmount(other.growthAmount),
      sizeLimit(other.sizeLimit) {
  if (isLocal(allocSize)) {
    fillLocal(other.base(), allocSize, allocSize);
  } else if (allocSize > 0) {
    elements.heap = storageFrom(other.base(), allocSize, allocSize).release();
  }
}

template <class T>
Collection<T>::Collection(long count, long growth) : growthAmount(growth) {
  if (isLocal(count)) {
    fillLocal(nullptr, 0, count);
  } else if (count > 0) {
    elements.heap = storageFrom(nullptr, 0, count).release();
  }
  size = count;
  allocSize = count;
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
  std::copy(other.base(), other.base() + allocSize, getBase());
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
  // Local elements are plain, so the storage's bytes move as they are.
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
    getBase()[size] = std::move(kept);
  } else {
    getBase()[size] = element;
  }
  ++size;
}

template <class T>
T& Collection<T>::operator[](int index) {
  if (growthAllowed && index == size) {
    if (size == allocSize) grow(growthAmount);
    ++size;
    return getBase()[index];
  }
  if (index < 0 || index >= size) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err,
                                   "Error: accessing invalid array location ", index,
                                   " Maximum is ", size - 1);
  }
  return getBase()[index];
}

template <class T>
void Collection<T>::setSize(long newSize) {
  // A negative size would let the next append write before the storage.
  if (newSize < 0) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err,
                                   "Error: cannot set a negative array size: ", newSize);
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
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err,
                              "Error: Maximum size allowed for array exceeded.");
  }
  reallocate(allocSize + step);
}

template <class T>
void Collection<T>::shrinkTo(long newAlloc) {
  if (newAlloc < size) tamblo::Diagnostic::end(1);
  if (newAlloc > allocSize && sizeLimit != 0 && newAlloc > sizeLimit) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err,
                              "Error: Maximum size allowed for array exceeded.");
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
void Collection<T>::fillLocal(const T* source, long copied, long count) {
  // The elements' own size, also where they are pointers.
  for (long i = 0; i < count; ++i) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    ::new (static_cast<void*>(elements.local + i * sizeof(T))) T();
  }
  std::copy(source, source + copied, localBase());
}

template <class T>
void Collection<T>::reallocate(long newAlloc) {
  if constexpr (kLocalCapacity > 0) {
    if (isLocal(newAlloc)) {
      // The elements kept may be in the very bytes about to be refilled.
      T kept[kLocalCapacity];
      std::copy(base(), base() + size, kept);
      release();
      fillLocal(kept, size, newAlloc);
      allocSize = newAlloc;
      return;
    }
  }
  std::unique_ptr<T[]> storage;
  if (newAlloc > 0) storage = storageFrom(base(), size, newAlloc);
  release();
  elements.heap = storage.release();
  allocSize = newAlloc;
}

template <class T>
void Collection<T>::release() {
  if (!isLocal(allocSize)) delete[] elements.heap;
  elements.heap = nullptr;
}

#endif
