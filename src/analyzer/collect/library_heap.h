#pragma once
// The binary heap of the library's commit queues, operated move for move like it: among commits
// of equal time the order that comes out is the one its sifting gives, and the walks that stand
// in for the library's must give exactly that order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::analyzer {

// The library's order of commits in its queues: below zero when the commit of time `a` comes
// out before the one of time `b` (the newer first), zero for equal times.
inline int newer_first(int64_t a, int64_t b) { return a < b ? 1 : a > b ? -1 : 0; }

// `cmp(a, b)` below zero when `a` comes out first.
template <class T, class Cmp>
void library_heap_push(std::vector<T>& heap, T item, const Cmp& cmp) {
  size_t el = heap.size();
  heap.push_back(item);
  while (el > 0) {
    const size_t parent_el = (el - 1) >> 1;
    if (cmp(heap[parent_el], item) <= 0) break;
    heap[el] = heap[parent_el];
    el = parent_el;
  }
  heap[el] = item;
}

// Takes the top off a heap that is not empty.
template <class T, class Cmp>
T library_heap_pop(std::vector<T>& heap, const Cmp& cmp) {
  const T top = heap[0];
  const T parent = heap.back();
  heap.pop_back();
  if (heap.empty()) return top;
  size_t el = 0;
  for (;;) {
    size_t kid_el = 2 * el + 1;
    if (kid_el >= heap.size()) break;
    T kid = heap[kid_el];
    if (kid_el + 1 < heap.size() && cmp(kid, heap[kid_el + 1]) > 0) {
      kid = heap[kid_el + 1];
      kid_el += 1;
    }
    if (cmp(parent, kid) <= 0) break;
    heap[el] = kid;
    el = kid_el;
  }
  heap[el] = parent;
  return top;
}

}  // namespace quarn::analyzer
