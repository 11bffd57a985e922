// Fixed-capacity ring buffer, used both as a first-in first-out queue
// (insert, extract) and as a history read back from the newest element
// (operator[], 0 = newest).
//
// Insertion never checks for a full buffer: it overwrites the oldest unread
// slot and the count keeps rising past the capacity, while extraction walks
// on from where it stood. Only the sized constructor and setSize allocate;
// every other operation is constant time and allocation-free, so the input
// reader thread can insert on its real-time path. There is no locking here:
// a buffer shared by two threads needs an arrangement around it.
#ifndef TAMBLO_CIRCULAR_BUFFER_H
#define TAMBLO_CIRCULAR_BUFFER_H

#include <climits>
#include <memory>
#include <utility>

#include "Diagnostic.h"

template <class T>
class CircularBuffer {
 public:
  CircularBuffer() = default;
  explicit CircularBuffer(int maxElements);
  // Copies are deep and keep the positions and every slot.
  CircularBuffer(const CircularBuffer& other);
  CircularBuffer(CircularBuffer&& other) noexcept;
  CircularBuffer& operator=(const CircularBuffer& other);
  CircularBuffer& operator=(CircularBuffer&& other) noexcept;
  ~CircularBuffer() = default;

  // Discards the contents and the storage, then sizes like the constructor.
  void setSize(int maxElements);
  int getSize() const { return size; }
  int getCount() const { return itemCount; }

  // Without storage there is no slot to write: the element is dropped.
  void insert(const T& element);
  T extract();
  T& operator[](int index);
  // Empties the buffer; the slots keep their elements.
  void reset();

 private:
  void allocate(int maxElements);
  void swap(CircularBuffer& other) noexcept;

  std::unique_ptr<T[]> buffer;
  int size = 0;
  // Slots of the latest insertion and extraction; size-1 after sizing or a
  // reset, so the first insertion lands in slot 0; -1 without storage.
  int writeIndex = -1;
  int readIndex = -1;
  int itemCount = 0;
};

template <class T>
CircularBuffer<T>::CircularBuffer(int maxElements) {
  if (maxElements < 0) {
    tamblo::Diagnostic::fatalParts(
        tamblo::Diagnostic::Err, "Error: cannot have a negative number of elements: ", maxElements);
  }
  allocate(maxElements);
}

template <class T>
CircularBuffer<T>::CircularBuffer(const CircularBuffer& other)
    : size(other.size),
      writeIndex(other.writeIndex),
      readIndex(other.readIndex),
      itemCount(other.itemCount) {
  if (size > 0) {
    buffer = std::make_unique<T[]>(size);
    for (int i = 0; i < size; ++i) buffer[i] = other.buffer[i];
  }
}

template <class T>
CircularBuffer<T>::CircularBuffer(CircularBuffer&& other) noexcept {
  swap(other);
}

template <class T>
CircularBuffer<T>& CircularBuffer<T>::operator=(const CircularBuffer& other) {
  if (this != &other) {
    CircularBuffer copy(other);
    swap(copy);
  }
  return *this;
}

template <class T>
CircularBuffer<T>& CircularBuffer<T>::operator=(CircularBuffer&& other) noexcept {
  if (this != &other) {
    CircularBuffer taken(std::move(other));
    swap(taken);
  }
  return *this;
}

template <class T>
void CircularBuffer<T>::swap(CircularBuffer& other) noexcept {
  std::swap(buffer, other.buffer);
  std::swap(size, other.size);
  std::swap(writeIndex, other.writeIndex);
  std::swap(readIndex, other.readIndex);
  std::swap(itemCount, other.itemCount);
}

template <class T>
void CircularBuffer<T>::setSize(int maxElements) {
  if (maxElements < 0) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err,
                                   "Error: cannot have a negative buffer size: ", maxElements);
  }
  buffer.reset();
  allocate(maxElements);
}

template <class T>
void CircularBuffer<T>::allocate(int maxElements) {
  if (maxElements > 0) buffer = std::make_unique<T[]>(maxElements);
  size = maxElements;
  reset();
}

template <class T>
void CircularBuffer<T>::reset() {
  writeIndex = size - 1;
  readIndex = size - 1;
  itemCount = 0;
}

template <class T>
void CircularBuffer<T>::insert(const T& element) {
  if (size == 0) return;
  // The count saturates instead of overflowing when nobody ever extracts.
  if (itemCount < INT_MAX) ++itemCount;
  if (++writeIndex >= size) writeIndex = 0;
  buffer[writeIndex] = element;
}

template <class T>
T CircularBuffer<T>::extract() {
  if (itemCount <= 0) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: no elements in buffer to extract.");
  }
  --itemCount;
  if (++readIndex >= size) readIndex = 0;
  return buffer[readIndex];
}

template <class T>
T& CircularBuffer<T>::operator[](int index) {
  if (size == 0) {
    tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: buffer has no allocated space");
  }
  // Wider than int, so that the smallest int has an absolute value too.
  const long long back = index < 0 ? -static_cast<long long>(index) : index;
  if (back >= size) {
    tamblo::Diagnostic::fatalParts(tamblo::Diagnostic::Err, "Error:   Invalid access: ", back,
                                   ", maximum is ", size - 1);
  }
  int slot = writeIndex - static_cast<int>(back);
  if (slot < 0) slot += size;
  return buffer[slot];
}

#endif
